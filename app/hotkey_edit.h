// An edit control that records a key combination instead of text: the key and the modifiers
// held when it was pressed, shown as "Shift+Ctrl+T".
#pragma once
#include <windows.h>

#include <cstdint>
#include <functional>

#include "win/subclass.h"

namespace quill {

class HotKeyEdit : private Subclass {
public:
    static constexpr int kDesignHeight = 25;

    HotKeyEdit() = default;
    ~HotKeyEdit() override;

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
    LRESULT HandleMessage(UINT msg, WPARAM wp, LPARAM lp) override;
    // The recorder's own answer; `handled` false leaves the message to the edit control.
    LRESULT Handle(UINT msg, WPARAM wp, LPARAM lp, bool& handled);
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
