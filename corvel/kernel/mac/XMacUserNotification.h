// The user notifications of this platform: what one shows, and the presenter that shows it.
#pragma once

#include <cstdint>
#include <string>

namespace corv {

/// One notification as it is shown: a header, an optional message, up to three buttons with the answer code
/// each gives, and its alert level. Texts are UTF-8.
struct XMacUserNotification {
    std::string fHeader;
    /// Empty: the header alone.
    std::string fMessage;
    /// Empty: the system's single button.
    std::string fDefaultTitle;
    uint32_t fDefaultCode = 1;
    /// Empty: no such button.
    std::string fAlternateTitle;
    uint32_t fAlternateCode = 0;
    std::string fOtherTitle;
    uint32_t fOtherCode = 0;
    /// The caution level; otherwise the plain one.
    bool fCaution = false;
};

/// What ended a notification that was waited for.
enum class ENotificationButton { kDefault, kAlternate, kOther, kDismissed };

/// Shows notifications to the user. The library never shows a dialog itself: the installed presenter decides
/// what showing means. The default one writes the header and the message on the standard error stream and
/// answers the default button.
class IUserNotificationPresenter {
public:
    virtual ~IUserNotificationPresenter();
    /// Shows `notification`. With `outPressed`, waits for the answer and stores what ended it; without, returns
    /// at once. False when the notification could not be shown.
    virtual bool Present(const XMacUserNotification& notification, ENotificationButton* outPressed) = 0;
    /// Withdraws the notifications shown without waiting that are still on screen. The default has none.
    virtual void CancelPending();
};

/// The notifications of VSystem on this platform.
class XMacUserNotifications {
public:
    XMacUserNotifications() = delete;

    /// The notification of `title`, `message` and `flags` (button set in bits 0 to 3, the default button in
    /// bits 4 and 5, the caution level in bit 9), shown by the installed presenter. With `outResponse`, waits:
    /// the answer is set to 0, then to the code of the button pressed, or 8 when the notification was
    /// dismissed. True when the notification could be shown.
    static bool Display(const std::string& title, const std::string& message, uint32_t flags, uint32_t* outResponse);
    /// Asks the installed presenter to withdraw what it shows without waiting.
    static void CancelAllPending();
    /// The notification that `Display` shows, without showing it.
    static XMacUserNotification Make(const std::string& title, const std::string& message, uint32_t flags);

    /// Installs a presenter (not owned; it must outlive its installation) and returns the previous one; null
    /// installs the default again. Hosts and tests choose how notifications are answered this way.
    static IUserNotificationPresenter* SetPresenter(IUserNotificationPresenter* presenter);
};

} // namespace corv
