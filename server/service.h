// The program's server protocol: resource, server and language lists, user identifiers, the
// transliteration table and pages from the content folder, and translations through a Translator.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "server/control.h"
#include "server/http.h"
#include "server/translator.h"

namespace quill::server {

struct ServiceOptions {
    std::string content_dir;
    std::string base_url;  // ends with "/"
    bool test_mode = false;
};

class Service {
public:
    static constexpr std::size_t kMaxBody = 64 * 1024;

    Service(ServiceOptions options, std::unique_ptr<Translator> translator);

    Reply Handle(const Request& request);
    std::size_t BodyLimit(const Request& request) const;
    void Shutdown() { control_.Shutdown(); }

    // The documents themselves, also for tests.
    std::string ResourceList() const;
    std::string ServerList() const;
    std::string LanguageListPayload() const;

private:
    Reply Translate(const Request& request);
    Reply File(const std::string& name, const char* content_type) const;

    ServiceOptions options_;
    std::unique_ptr<Translator> translator_;
    Control control_;
};

}  // namespace quill::server
