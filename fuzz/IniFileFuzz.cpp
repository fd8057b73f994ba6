// The settings file reader on arbitrary content, with the keys the program
// reads, and the profile rules a write must keep: an unchanged text comes
// back byte for byte, a written key reads back, and no other key changes.
#include "FuzzInput.h"

#include "IniFile.h"

#include <optional>
#include <vector>

namespace {

const char* const Keys[] = {"Custom",   "Language", "LangVisible", "RealTimeHelp",    "LocalCom",  "ZNum",
                            "UserName", "Password", "UpgradeIP",   "UpgradeFileName", "UpgradeMAC"};

std::vector<std::optional<QString>> Values(const IniText& text, const QString& section) {
    std::vector<std::optional<QString>> v;
    for (const char* key : Keys)
        v.push_back(text.Value(section, QString::fromLatin1(key)));
    return v;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray content(reinterpret_cast<const char*>(data), qsizetype(size));
    const IniText text(content);
    if (text.Bytes() != content)
        __builtin_trap();
    const QString section = QStringLiteral("System");
    const std::vector<std::optional<QString>> before = Values(text, section);
    for (const std::optional<QString>& v : before) {
        if (v)
            ProfileInteger(*v);
    }
    // The key written is the one a language choice writes at once.
    IniText written = text;
    if (!written.Set(section, QStringLiteral("Language"), QStringLiteral("1")))
        __builtin_trap();
    const IniText reread(written.Bytes());
    std::vector<std::optional<QString>> after = Values(reread, section);
    for (size_t i = 0; i < after.size(); ++i) {
        const bool isLanguage = QLatin1String(Keys[i]) == QLatin1String("Language");
        if (isLanguage ? after[i] != QStringLiteral("1") : after[i] != before[i])
            __builtin_trap();
    }
    return 0;
}
