// Temporary folders for tests.
#include "support/TestSupport.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace testsupport {

// Makes a uniquely named temporary folder and deletes it with its contents on destruction.
TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "mt-test-XXXXXX").string();
    // mkdtemp replaces the X's in place, so pattern then holds the real path.
    if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot create a temporary folder");
    FPath = pattern;
}

TempDir::~TempDir() {
    std::error_code ec;
    // With ec, a failed removal is ignored instead of throwing from the destructor.
    std::filesystem::remove_all(FPath, ec);
}

} // namespace testsupport
