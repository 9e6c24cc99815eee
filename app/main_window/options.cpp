// The main window's options command and its startup tip.
#include "app/hint_form.h"
#include "app/main_window/main_window.h"
#include "app/main_window/translate.h"
#include "app/options_dialog.h"
#include "core/config/params.h"
#include "desktop/hook_library.h"

namespace quill {

void MainWindow::OptionsExecute() {
    // A second Options while the dialog is open cancels it.
    if (optionsForm_) {
        optionsForm_->Close(IDCANCEL);
        return;
    }
    const std::wstring dir = params_.paths.programDir.wstring();
    OptionsHost host{
        params_.settings,
        hooks_.Params().hotKeys,
        caption_,
        dir + std::wstring(kProgramFileName.begin(), kProgramFileName.end()),
        [this] {
            hooks_.StopKeyboard();
            hooks_.StopMouse();
        },
        [this] {
            hooks_.StartMouse();
            hooks_.StartKeyboard();
            hooksStarted_ = true;
        },
        [this] { SaveSettings(); },
        dir + std::wstring(kHelpFileName.begin(), kHelpFileName.end()),
    };
    optionsForm_ = std::make_unique<OptionsDialog>(std::move(host));
    ShowDialogOffTop(
        [this] {
            // The transliteration switches change the pair captions.
            if (optionsForm_->ShowModal(hwnd()) == IDOK) translation_->BuildPairList();
        },
        [this] { optionsForm_.reset(); });
}

void MainWindow::ShowStartupTip() {
    if (!params_.settings.showHint || hintForm_) return;
    hintForm_ = std::make_unique<HintForm>(params_.settings, hooks_.Params().hotKeys);
    hintForm_->Show(hwnd());
}

bool MainWindow::DialogMessage(MSG& msg) { return hintForm_ && hintForm_->DialogMessage(msg); }

}  // namespace quill
