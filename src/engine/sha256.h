#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

namespace vel::engine {

// A running SHA-256.
class Sha256 {
  public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;
    void update(const void* data, std::size_t size);
    // The digest in lower-case hex; the object is used up.
    std::string hex();

  private:
    struct State;
    State* state_;
};

// Lower-case hex SHA-256 of a file, read in bounded blocks. Throws IoError.
std::string sha256OfFile(const std::filesystem::path& path);

}  // namespace vel::engine
