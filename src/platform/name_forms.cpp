#include "platform/name_forms.h"

#include <QString>

namespace vel::platform {

std::string nameFoldKey(std::string_view utf8Name) {
    bool plain = true;
    for (const char c : utf8Name) {
        plain = plain && static_cast<unsigned char>(c) < 0x80;
    }
    if (plain) {
        // Most names are ASCII: no normal form to compose, and case folds byte by byte.
        std::string out(utf8Name);
        for (char& c : out) {
            if (c >= 'A' && c <= 'Z') {
                c = static_cast<char>(c - 'A' + 'a');
            }
        }
        return out;
    }
    const QString name =
        QString::fromUtf8(utf8Name.data(), static_cast<qsizetype>(utf8Name.size()));
    return name.normalized(QString::NormalizationForm_C).toCaseFolded().toStdString();
}

}  // namespace vel::platform
