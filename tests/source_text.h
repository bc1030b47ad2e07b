// The tree's own files as text, for tests that hold the docs to the code.
#pragma once

#include <fstream>
#include <sstream>
#include <string>

// The file at `path` under the source tree; empty if there is none.
inline std::string source_text(const std::string& path)
{
    std::ifstream file(std::string(DHT11_SOURCE_DIR) + "/" + path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}
