// A private scratch file for harnesses whose parser reads files: one per
// process, removed at exit.
#pragma once

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

namespace fuzz {

class ScratchFile {
public:
    explicit ScratchFile(const std::string& extension) {
        std::random_device rd;
        FPath = std::filesystem::temp_directory_path() /
                ("mt-fuzz-" + std::to_string(rd()) + std::to_string(rd()) + extension);
    }
    ~ScratchFile() {
        std::error_code ignored;
        std::filesystem::remove(FPath, ignored);
    }
    ScratchFile(const ScratchFile&) = delete;
    ScratchFile& operator=(const ScratchFile&) = delete;

    const std::string Path() const { return FPath.string(); }
    void Write(const std::string& bytes) const {
        std::ofstream out(FPath, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }

private:
    std::filesystem::path FPath;
};

} // namespace fuzz
