// A folder of a test's own under the build tree (DHT11_SCRATCH_DIR), taken
// away with everything in it however the test ends, an ASSERT's early
// return too: a test leaves nothing in /tmp.
#pragma once

#include <ftw.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

class scratch_folder {
public:
    explicit scratch_folder(const std::string& name)
    {
        (void)mkdir(DHT11_SCRATCH_DIR, 0755);
        const std::string pattern = std::string(DHT11_SCRATCH_DIR) + "/" + name + "-XXXXXX";
        std::vector<char> path(pattern.begin(), pattern.end());
        path.push_back('\0');
        if (mkdtemp(path.data()) != nullptr) {
            path_ = path.data();
        }
    }
    ~scratch_folder()
    {
        if (!path_.empty()) {
            (void)nftw(path_.c_str(), remove_one, 16, FTW_DEPTH | FTW_PHYS);
        }
    }
    scratch_folder(const scratch_folder&) = delete;
    scratch_folder& operator=(const scratch_folder&) = delete;

    // Empty where it could not be made.
    const std::string& path() const { return path_; }

private:
    static int remove_one(const char* path, const struct stat* /*unused*/, int /*unused*/, struct FTW* /*unused*/)
    {
        return std::remove(path);
    }
    std::string path_;
};
