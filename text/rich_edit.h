// The program's text panes: rich edits that read and write UTF-16, load RTF, turn every paste
// into plain text in the pane's own formatting and keep their maximum length on every path.
#pragma once
#include <windows.h>
#include <objidl.h>
#include <richedit.h>
#include <richole.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "text/quiet_controls.h"
#include "win/handle.h"
#include "win/subclass.h"

namespace quill {

// Private to LangRichEdit: insert the pending paste at the selection.
inline constexpr UINT WM_DEFERREDINSERT = WM_USER + 300;

// Reads an 8-bit (CF_TEXT-like) or UTF-16 text format from a data object. True when the object
// offers the format, even if the request for it fails; `text` is empty unless data came.
bool GetDataObjectText(IDataObject* data, CLIPFORMAT format, std::string& text);
bool GetDataObjectTextW(IDataObject* data, CLIPFORMAT format, std::wstring& text);

// The trim applied to pasted text: TrimBlanks, white space and controls at the ends only.
std::wstring TrimPastedBlanks(std::wstring_view text);

// A rich edit child window whose change notifications can be silenced. Owns its window.
class QuietRichEdit {
public:
    QuietRichEdit() = default;
    QuietRichEdit(const QuietRichEdit&) = delete;
    QuietRichEdit& operator=(const QuietRichEdit&) = delete;
    virtual ~QuietRichEdit();

    HWND hwnd() const noexcept { return hwnd_; }

    // While quiet, the control sends no EN_CHANGE and IsQuiet(hwnd()) holds.
    void SetQuiet(bool quiet);
    bool quiet() const noexcept { return quiet_ > 0; }

    // The parent's filter for WM_COMMAND from this control: only EN_CHANGE makes a change
    // event, and only while not quiet.
    bool IsChangeNotification(UINT code) const noexcept { return code == EN_CHANGE && !quiet(); }

    // The rich edit class in use: the newer control when the system has it.
    static const wchar_t* ClassName();

protected:
    HWND CreateWindowFor(HWND parent, int id, DWORD style, DWORD exStyle);
    // Program changes outside a quiet scope mark the control modified.
    void MarkModified();
    // At WM_NCDESTROY: the window is going, forget it.
    void WindowGone();

    HWND hwnd_ = nullptr;

private:
    int quiet_ = 0;
    LPARAM savedMask_ = 0;
    std::optional<QuietScope> quietScope_;
};

// Quiet for a scope.
class QuietRichEditScope {
public:
    explicit QuietRichEditScope(QuietRichEdit& edit) : edit_(edit) { edit_.SetQuiet(true); }
    ~QuietRichEditScope() { edit_.SetQuiet(false); }
    QuietRichEditScope(const QuietRichEditScope&) = delete;
    QuietRichEditScope& operator=(const QuietRichEditScope&) = delete;

private:
    QuietRichEdit& edit_;
};

class RichEditOleCallback;

class LangRichEdit : public QuietRichEdit, private Subclass {
public:
    using RtfPasteEvent = std::function<void(LangRichEdit& sender, const std::wstring& text)>;

    LangRichEdit();
    ~LangRichEdit() override;

    // Creates the child window (WS_CHILD is added) with the OLE callback and `face`/`points`
    // as the font of the whole text and of new text.
    void Create(HWND parent, int id, DWORD style, DWORD exStyle = 0,
                const wchar_t* face = L"Tahoma", int points = 10);
    // The font and size of the whole text and of new text.
    void SetFont(HFONT font, const wchar_t* face, int heightTwips);

    // 0 means no maximum. The maximum counts UTF-16 units as the control stores them (a line
    // break is one unit) and holds for typing, pasting and every setter.
    void SetMaxLength(int units);
    int maxLength() const noexcept { return maxLength_; }
    int TextLength() const;

    std::wstring GetTextW(bool selectionOnly) const;
    void SetTextW(bool replaceSelection, std::wstring_view text);
    // Empty RTF clears the control (whole text) or does nothing (selection). Throws quill::Error
    // when the control rejects the stream.
    void LoadRtf(const std::string& rtf, bool selection);

    // The paste interception shared by the OLE callback and the control's own paste keys.
    // `reco` is RECO_PASTE, RECO_DROP, ...; drops are never accepted.
    void InterceptPaste(IDataObject* data, DWORD reco, bool really);
    // Pastes the clipboard the way the control's paste commands do.
    void PasteFromClipboard();

    // Clipboard content with RTF but no text format: the RTF is kept in pendingRtf() and this
    // event raised; nothing is inserted.
    RtfPasteEvent onRtfPaste;
    const std::string& pendingRtf() const noexcept { return pendingRtf_; }

    // The OLE callback object given to the window (for tests of the drop rules).
    IRichEditOleCallback* oleCallback() const noexcept;

private:
    LRESULT HandleMessage(UINT msg, WPARAM wp, LPARAM lp) override;
    LRESULT CallWithLimit(UINT msg, WPARAM wp, LPARAM lp, bool wholeText);
    void EnforceMaxLength(int lengthBefore, CHARRANGE selectionBefore, bool wholeText);
    int RoomFor(CHARRANGE selection) const;
    void DeferredInsert();

    ComPtr<RichEditOleCallback> callback_;
    int maxLength_ = 0;
    std::string pendingRtf_;
    std::wstring pendingText_;
    CHARFORMAT2W pendingFormat_{};
};

}  // namespace quill
