// Everything the program keeps for the whole run about its configuration, owned by the
// program's top object and handed to whoever needs it.
#pragma once
#include "core/config/lists.h"
#include "core/config/settings.h"

namespace quill {

struct Params {
    Paths paths;
    Settings settings;
    Servers servers;
    Resources localResources;   // what the program has (Resources.ini)
    Resources remoteResources;  // what the current server offers
    LanguagePairs languagePairs;
};

}  // namespace quill
