// C-locale formatting and parsing (see cLocale.h).
#include "cLocale.h"

#include <cstdio>
#include <cstdlib>
#include <locale.h>

namespace {

locale_t cLocale() {
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return locale;
}

// The C locale for the calling thread while it lives.
class InCLocale {
  public:
    InCLocale() : previous_(uselocale(cLocale())) {}
    ~InCLocale() { uselocale(previous_); }
    InCLocale(const InCLocale&) = delete;
    InCLocale& operator=(const InCLocale&) = delete;

  private:
    locale_t previous_;
};

} // namespace

int cFormatInto(char* buffer, size_t size, const char* format, va_list args) {
    InCLocale c;
    return std::vsnprintf(buffer, size, format, args);
}

std::string cFormatV(const char* format, va_list args) {
    va_list again;
    va_copy(again, args);
    char small[256];
    const int needed = cFormatInto(small, sizeof small, format, args);
    std::string text;
    if (needed < 0) {
        va_end(again);
        return text;
    }
    if (static_cast<size_t>(needed) < sizeof small) {
        text.assign(small, static_cast<size_t>(needed));
    } else {
        text.resize(static_cast<size_t>(needed) + 1);
        cFormatInto(text.data(), text.size(), format, again);
        text.resize(static_cast<size_t>(needed));
    }
    va_end(again);
    return text;
}

std::string cFormat(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = cFormatV(format, args);
    va_end(args);
    return text;
}

bool cParseDouble(std::string_view text, double* value) {
    if (!value)
        return false;
    const std::string copy(text);
    InCLocale c;
    char* end = nullptr;
    const double parsed = std::strtod(copy.c_str(), &end);
    if (end == copy.c_str())
        return false;
    *value = parsed;
    return true;
}
