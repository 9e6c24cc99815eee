// An edit control that records a key combination instead of text: the key and the modifiers
// held when it was pressed, shown as "Shift+Ctrl+T".
#pragma once
#include <windows.h>

#include <cstdint>
#include <functional>

namespace quill {

class HotKeyEdit {
public:
    static constexpr int kDesignHeight = 25;

    HotKeyEdit() = default;
    HotKeyEdit(const HotKeyEdit&) = delete;
    HotKeyEdit& operator=(const HotKeyEdit&) = delete;
    ~HotKeyEdit();

    // A tab-stop child of parent at the given pixel rectangle; extraStyle adds e.g. ES_CENTER.
    void Create(HWND parent, int id, const RECT& r, DWORD extraStyle = 0);
    HWND hwnd() const { return edit_; }

    // Setting a property never raises onChange. Key and Shift change only while the control
    // records them; turning recording off clears the value.
    std::uint16_t Key() const { return key_; }
    void SetKey(std::uint16_t key);
    std::uint8_t Shift() const { return shift_; }  // ShiftBits
    void SetShift(std::uint8_t shift);
    bool ProcessKey() const { return processKey_; }
    void SetProcessKey(bool on);
    bool ProcessShift() const { return processShift_; }
    void SetProcessShift(bool on);

    // Raised only by keyboard input that changed what the control shows.
    std::function<void()> onChange;

    // A key press with the modifiers of its event; true when the press was recorded (consumed).
    bool KeyPressed(std::uint16_t key, std::uint8_t shift);

private:
    static LRESULT CALLBACK Proc(HWND w, UINT msg, WPARAM wp, LPARAM lp, UINT_PTR id,
                                 DWORD_PTR self) noexcept;
    LRESULT HandleMessage(UINT msg, WPARAM wp, LPARAM lp, bool& handled);
    void UpdateText();
    void CentreTextVertically();

    HWND edit_ = nullptr;
    std::uint16_t key_ = 0;
    std::uint8_t shift_ = 0;
    bool processKey_ = true;
    bool processShift_ = true;
};

// The modifiers held now, as this thread's input sees them (Alt also from a system key's
// context bit).
std::uint8_t CurrentShiftState(LPARAM keyData = 0);

}  // namespace quill
