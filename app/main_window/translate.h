// The main window's translation part: the language-pair list and menu it renders, the
// transliteration table, the Translate command, the translation log in the lower pane and the
// clipboard copy of each translation.
#pragma once
#include <windows.h>

#include <string>

#include "app/main_window/main_window.h"
#include "win/handle.h"
#include "core/lang/pairs.h"
#include "core/text/translit.h"
#include "core/translate/translation.h"

namespace quill {

class MainWindow::TranslateLink : public TranslationView {
public:
    // Commands of the "Languages" submenu: one per pair entry, in list order.
    static constexpr UINT kLanguageCommandFirst = 1000;
    static constexpr UINT kLanguageCommandLast = 1999;

    explicit TranslateLink(MainWindow& window);
    ~TranslateLink() override;

    // Reads "Translit.ini" from the settings folder (a missing file gives an empty table).
    void LoadTranslitTable();
    // Fills the combo box and the submenu from the model and restores the choice.
    void BuildPairList();
    // A new language list: the saved choice is matched again.
    void LanguageListChanged();

    void ComboChange();                  // CBN_SELCHANGE of the pair combo box
    bool MenuCommand(UINT id);           // a "Languages" item; false for other commands
    void ReverseClick();
    void TranslateExecute();
    void RequestTranslation(std::uint8_t kind, std::u16string_view text);
    void TranslationReply(const TranslateItem& item, const std::string& body);

    // The "Languages" radio submenu, for the pane context menu to attach.
    HMENU LanguagesMenu() const { return menu_.get(); }
    const PairList& Pairs() const { return pairs_; }

    // TranslationView
    void ClearLog() override;
    void InsertLogLine(std::u16string_view text, const LogFormat& format) override;
    void SetCompactText(std::u16string_view text) override;
    void SetUpperText(std::u16string_view text) override;
    void CopyTranslation(std::u16string_view translation, std::uint16_t targetLanguage) override;

private:
    void Apply(const PairUpdate& update);
    void Render();
    void RefreshSelection();

    MainWindow& window_;
    PairList pairs_;
    TranslitTable translit_;
    Translator translator_;
    MenuHandle menu_;
    // While Translate runs: the text it read from the upper pane, which the pane already shows.
    const std::u16string* paneInput_ = nullptr;
};

}  // namespace quill
