// Test support: a notification presenter that records what is shown and answers as the test chose.
#pragma once

#include "corvel/kernel/mac/XMacUserNotification.h"

#include <string>
#include <vector>

namespace corv::test {

/// Installed for its lifetime in place of the presenter it found. Every notification is recorded with
/// whether the caller waited; a waiting caller gets `fAnswer`, and `fCanShow` false makes every showing fail.
class RecordingPresenter : public IUserNotificationPresenter {
public:
    RecordingPresenter() : fPrevious(XMacUserNotifications::SetPresenter(this)) {}
    ~RecordingPresenter() override { XMacUserNotifications::SetPresenter(fPrevious); }
    RecordingPresenter(const RecordingPresenter&) = delete;
    RecordingPresenter& operator=(const RecordingPresenter&) = delete;

    bool Present(const XMacUserNotification& notification, ENotificationButton* outPressed) override {
        fShown.push_back(notification);
        fWaited.push_back(outPressed != nullptr);
        if (outPressed != nullptr)
            *outPressed = fAnswer;
        return fCanShow;
    }
    void CancelPending() override { ++fCancels; }

    /// "header|message" of each notification shown, in order.
    std::vector<std::string> Texts() const {
        std::vector<std::string> texts;
        for (const XMacUserNotification& shown : fShown)
            texts.push_back(shown.fHeader + "|" + shown.fMessage);
        return texts;
    }

    std::vector<XMacUserNotification> fShown;
    std::vector<bool> fWaited;
    ENotificationButton fAnswer = ENotificationButton::kDefault;
    bool fCanShow = true;
    int fCancels = 0;

private:
    IUserNotificationPresenter* fPrevious;
};

} // namespace corv::test
