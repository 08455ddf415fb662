// about_box.cpp --- About texts and the box that shows them
#include "ui/dialogs/about_box.h"

#include "library/message_format.h"
#include "library/string_number.h"
#include "ui/app/ui_texts.h"
#include "ui/dialogs/message_box.h"

// Builds the About title and body from catalogue templates, then shows them in a modal message
// box. The flags change only the body: the title takes the bare name, while the body takes the
// name with its optional sign and a version string that stays empty when its flag is clear. The
// build number is passed whatever the flags say, and a null product name becomes an empty one.
AboutTexts aboutTexts(const char16_t* productName, FX::FXuint flags, int versionMajor, int versionMinor, int build) {
  const FXWString name = productName != nullptr ? FXWString(productName) : FXWString();
  AboutTexts texts;
  formatMessage2(texts.title, uiText(UiText::AboutTitle), FXFormattable(name), FXFormattable(FXWString()));
  FXWString shownName = name;
  if ((flags & about_flag::kRegistered) != 0) shownName.append(u'\u00AE');
  FXWString version;
  if ((flags & about_flag::kVersion) != 0) {
    // Plain decimal: a version is no quantity to group or localise.
    version = uiText(UiText::VersionWord);
    version.append(u' ');
    version.append(FXWString::fromUtf8(std::to_string(versionMajor)));
    version.append(u'.');
    version.append(FXWString::fromUtf8(std::to_string(versionMinor)));
    // The template puts no space between version and "(build", so the version brings its own: 2
    // and 5 give "version 2.5 (build 7)".
    version.append(u' ');
  }
  formatMessage3(texts.text, uiText(UiText::AboutText), FXFormattable(shownName), FXFormattable(version),
                 FXFormattable(static_cast<int32_t>(build)));
  return texts;
}

void showAboutBox(FX::FXWindow* owner, const char16_t* productName, FX::FXuint flags, int versionMajor,
                  int versionMinor, int build, FX::FXIcon* icon) {
  AboutTexts texts = aboutTexts(productName, flags, versionMajor, versionMinor, build);
  FXKMessageBox box(owner, texts.title, texts.text, mb::kOk, icon, MESSAGEBOX_OPTIONS);
  box.execute(FX::PLACEMENT_SCREEN);
  box.destroy();
}
