// Reads the INI files of the content folder (names of sections and keys ignore case).
#pragma once

#include <map>
#include <string>
#include <string_view>

namespace quill::server {

class Ini {
public:
    static Ini Parse(std::string_view text);
    // An empty Ini when the file is missing.
    static Ini Load(const std::string& file);

    std::string Get(std::string_view section, std::string_view key,
                    std::string_view fallback = {}) const;

private:
    std::map<std::string, std::map<std::string, std::string>> sections_;
};

}  // namespace quill::server
