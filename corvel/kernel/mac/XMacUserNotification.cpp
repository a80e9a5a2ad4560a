// The user notifications of this platform: what one shows, and the presenter that shows it.
#include "corvel/kernel/mac/XMacUserNotification.h"

#include <atomic>
#include <cstdio>

namespace corv {

namespace {

// Translates a title, a message and a flag word into a notification with up to three buttons and
// hands it to the installed presenter. Make does the translation; Display passes its result to
// Present and, when an answer is wanted, maps the pressed position back to that button's code. The
// shared presenter pointer is atomic and never null, because SetPresenter swaps null for the
// built-in presenter, so Display and CancelAllPending use it unchecked.
enum : uint32_t { kOK = 1, kCancel = 2, kYes = 3, kNo = 4, kAbort = 5, kRetry = 6, kIgnore = 7, kDismissed = 8 };

/// Writes "header: message" (the header alone without a message) on the standard error stream and answers the
/// default button: a driver shows no dialog.
class StandardErrorPresenter : public IUserNotificationPresenter {
public:
    bool Present(const XMacUserNotification& notification, ENotificationButton* outPressed) override {
        if (notification.fMessage.empty())
            std::fprintf(stderr, "%s\n", notification.fHeader.c_str());
        else
            std::fprintf(stderr, "%s: %s\n", notification.fHeader.c_str(), notification.fMessage.c_str());
        std::fflush(stderr);
        if (outPressed != nullptr)
            *outPressed = ENotificationButton::kDefault;
        return true;
    }
};

StandardErrorPresenter sStandardErrorPresenter;
std::atomic<IUserNotificationPresenter*> sPresenter{&sStandardErrorPresenter};

struct Button {
    const char* fTitle; // null: none; "" : the system's single button
    uint32_t fCode;
};

// A null title and "" both end as an empty string; the code tells them apart, 0 for no button and
// 1 for the system's single button.
void SetButton(std::string& title, uint32_t& code, Button button) {
    title = button.fTitle != nullptr ? button.fTitle : "";
    code = button.fTitle != nullptr ? button.fCode : 0;
}

} // namespace

IUserNotificationPresenter::~IUserNotificationPresenter() = default;

void IUserNotificationPresenter::CancelPending() {}

XMacUserNotification XMacUserNotifications::Make(const std::string& title, const std::string& message, uint32_t flags) {
    XMacUserNotification made;
    if (!title.empty()) {
        made.fHeader = title;
        made.fMessage = message;
    } else {
        // Without a title the message becomes the header and fMessage stays empty, so the text is
        // not shown twice.
        made.fHeader = message;
    }
    made.fCaution = (flags & 0x200) != 0;

    const Button ok{"OK", kOK}, cancel{"Cancel", kCancel}, yes{"Yes", kYes}, no{"No", kNo};
    const Button none{nullptr, 0};
    const bool bit4 = (flags & 0x10) != 0;
    // Bit 4 is also the low bit of this field. The two-button sets read bit 4 alone, the
    // three-button set reads both: flags 0x24 give 2, so No comes first, then Yes and Cancel.
    const uint32_t defaultChoice = (flags >> 4) & 0x3;
    Button first{"", kOK}, second = none, third = none;
    switch (flags & 0xF) {
    case 1:
        first = bit4 ? ok : cancel;
        second = bit4 ? cancel : ok;
        break;
    case 2:
        first = bit4 ? yes : no;
        second = bit4 ? no : yes;
        break;
    case 4:
        if (defaultChoice == 1) {
            first = yes, second = no, third = cancel;
        } else if (defaultChoice == 2) {
            first = no, second = yes, third = cancel;
        } else {
            first = cancel, second = no, third = yes;
        }
        break;
    // This set ignores the default-button bits: Retry is the default whatever they hold.
    case 5:
        first = Button{"Retry", kRetry};
        second = Button{"Ignore", kIgnore};
        third = Button{"Abort", kAbort};
        break;
    default:
        break;
    }
    SetButton(made.fDefaultTitle, made.fDefaultCode, first);
    SetButton(made.fAlternateTitle, made.fAlternateCode, second);
    SetButton(made.fOtherTitle, made.fOtherCode, third);
    return made;
}

bool XMacUserNotifications::Display(const std::string& title, const std::string& message, uint32_t flags,
                                    uint32_t* outResponse) {
    const XMacUserNotification notification = Make(title, message, flags);
    IUserNotificationPresenter* presenter = sPresenter.load();
    if (outResponse == nullptr)
        return presenter->Present(notification, nullptr);
    *outResponse = 0;
    // Starting from kDismissed means that a presenter which returns true without storing an answer
    // yields 8. If Present fails, the response stays 0.
    ENotificationButton pressed = ENotificationButton::kDismissed;
    if (!presenter->Present(notification, &pressed))
        return false;
    // The presenter reports a position, not a code. With flags 0x1 the default button is Cancel,
    // so kDefault becomes 2.
    switch (pressed) {
    case ENotificationButton::kDefault:
        *outResponse = notification.fDefaultCode;
        break;
    case ENotificationButton::kAlternate:
        *outResponse = notification.fAlternateCode;
        break;
    case ENotificationButton::kOther:
        *outResponse = notification.fOtherCode;
        break;
    case ENotificationButton::kDismissed:
        *outResponse = kDismissed;
        break;
    }
    return true;
}

void XMacUserNotifications::CancelAllPending() { sPresenter.load()->CancelPending(); }

IUserNotificationPresenter* XMacUserNotifications::SetPresenter(IUserNotificationPresenter* presenter) {
    IUserNotificationPresenter* previous =
        sPresenter.exchange(presenter != nullptr ? presenter : &sStandardErrorPresenter);
    // The built-in presenter is reported as null, the value that installs it, so handing the
    // result back to SetPresenter restores the earlier state.
    return previous == &sStandardErrorPresenter ? nullptr : previous;
}

} // namespace corv
