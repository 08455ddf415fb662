// locale_format.cpp --- locale formats, code-page names and their converters
//
// Notes:
// - The formats are read from any thread without a lock (ICU formatting is
//   const); they change only in initLocaleFormats/doneLocaleFormats, which the
//   application runs at its start and end.
// - The converters open lazily from any thread, so opening takes a lock.
#include "library/locale_format.h"

#include <clocale>
#include <cstdint>
#include <memory>
#include <mutex>

#include <unicode/decimfmt.h>

#include "library/message_catalog.h"
#include "platform/win32/codepage.h"

namespace {

// Catalogue messages naming the converters for code pages the tables do not
// know, as the catalogue's language prefers them.
constexpr uint32_t kOemConverterMessage = 276;
constexpr uint32_t kAnsiConverterMessage = 280;

// The catalogue's converter name (a byte text), or empty when the program
// has no catalogue. The catalogue checked that its pool ends with a
// terminator; a name is short, so a longer text is cut.
std::string catalogueConverterName(uint32_t messageId) {
  const char* name = programCatalog != nullptr ? programCatalog->bytes(messageId) : nullptr;
  if (name == nullptr) return std::string();
  size_t n = 0;
  while (n < 255 && name[n] != '\0') ++n;
  return std::string(name, n);
}

struct LocaleFormats {
  std::unique_ptr<icu::NumberFormat> number;
  std::unique_ptr<icu::NumberFormat> fraction[4];
  std::string oemName, ansiName;
  std::mutex converterLock;
  UConverter* oem = nullptr;
  UConverter* ansi = nullptr;

  ~LocaleFormats() { closeConverters(); }

  void closeConverters() {
    std::lock_guard<std::mutex> hold(converterLock);
    if (oem) ucnv_close(oem);
    if (ansi) ucnv_close(ansi);
    oem = ansi = nullptr;
  }

  UConverter* open(UConverter*& slot, const std::string& name) {
    std::lock_guard<std::mutex> hold(converterLock);
    if (slot == nullptr && !name.empty()) {
      UErrorCode status = U_ZERO_ERROR;
      slot = ucnv_open(name.c_str(), &status);
      if (U_FAILURE(status)) slot = nullptr;
    }
    return slot;
  }
};

LocaleFormats& formats() {
  static LocaleFormats instance;
  return instance;
}

std::unique_ptr<icu::NumberFormat> makeFractionFormat(int digits) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::NumberFormat> f(icu::NumberFormat::createInstance(status));
  if (U_FAILURE(status) || dynamic_cast<icu::DecimalFormat*>(f.get()) == nullptr) return nullptr;
  f->setMinimumFractionDigits(0);
  f->setMaximumFractionDigits(digits);
  return f;
}

}  // namespace

std::string oemConverterNameFor(unsigned codePage, const std::string& fallback) {
  switch (codePage) {
    case 437: return "cp437";
    case 737: case 869: return "cp869";
    case 775: case 850: return "cp850";
    case 852: return "cp852";
    case 855: return "cp855";
    case 857: return "cp857";
    case 866: return "cp866";
    default: return fallback;
  }
}

std::string ansiConverterNameFor(unsigned codePage, const std::string& fallback) {
  switch (codePage) {
    case 1250: return "iso-8859-2";
    case 1251: return "koi8-r";
    case 1252: return "iso-8859-1";
    case 1253: return "iso-8859-7";
    case 1254: return "iso-8859-9";
    case 1257: return "iso-8859-4";
    default: return fallback;
  }
}

bool initLocaleFormats() {
  doneLocaleFormats();
  std::setlocale(LC_ALL, "");
  LocaleFormats& g = formats();
  bool ok = true;
  UErrorCode status = U_ZERO_ERROR;
  g.number.reset(icu::NumberFormat::createInstance(status));
  if (U_FAILURE(status)) {
    g.number.reset();
    ok = false;
  }
  for (int digits = 0; digits < 4; ++digits) {
    g.fraction[digits] = makeFractionFormat(digits);
    ok = ok && g.fraction[digits] != nullptr;
  }
  g.oemName = oemConverterNameFor(GetOEMCP(), catalogueConverterName(kOemConverterMessage));
  g.ansiName = ansiConverterNameFor(GetACP(), catalogueConverterName(kAnsiConverterMessage));
  return ok;
}

void doneLocaleFormats() {
  LocaleFormats& g = formats();
  g.number.reset();
  for (auto& f : g.fraction) f.reset();
  g.closeConverters();
  g.oemName.clear();
  g.ansiName.clear();
}

const icu::NumberFormat* numberFormat() { return formats().number.get(); }

const icu::NumberFormat* fractionFormat(int digits) {
  if (digits < 0 || digits > 3) return nullptr;
  return formats().fraction[digits].get();
}

std::string oemConverterName() { return formats().oemName; }
std::string ansiConverterName() { return formats().ansiName; }

UConverter* oemConverter() {
  LocaleFormats& g = formats();
  return g.open(g.oem, g.oemName);
}

UConverter* ansiConverter() {
  LocaleFormats& g = formats();
  return g.open(g.ansi, g.ansiName);
}
