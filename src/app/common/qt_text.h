#pragma once

#include <QString>
#include <filesystem>
#include <string>
#include <string_view>

namespace vel::app {

// The core speaks UTF-8 std::string and std::filesystem::path; Qt speaks QString.
inline QString toQString(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}
inline std::string toStdString(const QString& text) {
    return text.toUtf8().toStdString();
}
inline QString fromPath(const std::filesystem::path& path) {
    return QString::fromStdString(path.string());
}
inline std::filesystem::path toPath(const QString& text) {
    return text.toStdString();
}

}  // namespace vel::app
