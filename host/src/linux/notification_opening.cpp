/*
 * Gives each notification a default action whose click delivers the notification's tag to a
 * handler on the main context. Shown notifications are held in a mutex-guarded list until their
 * `closed` signal drops them or `release_all` empties it, because an action fires only while its
 * notification object lives.
 */
#include "linux/notification_opening.hpp"

#include <algorithm>

namespace civora::linux_host {

namespace {

struct Opened {
    NotificationOpening* owner;
    std::string tag;
};

}  // namespace

void NotificationOpening::add_default_action(NotifyNotification* notification, std::string tag) {
    // Each action gets its own heap copy of the tag, freed by the destroy callback when libnotify
    // drops the action.
    notify_notification_add_action(notification, "default", "Afficher", on_action,
                                   new Opened{this, std::move(tag)},
                                   [](gpointer opened) { delete static_cast<Opened*>(opened); });
}

void NotificationOpening::keep(NotifyNotification* notification) {
    std::lock_guard lock(kept_mutex_);
    // The extra reference keeps the notification alive after its creator lets go; the `closed`
    // handler removes it again.
    kept_.push_back(add_ref(notification));
    g_signal_connect(notification, "closed", G_CALLBACK(on_closed), this);
}

void NotificationOpening::release_all() {
    std::vector<GObjectPtr<NotifyNotification>> kept;
    {
        std::lock_guard lock(kept_mutex_);
        // The list is swapped out under the lock so the handlers are disconnected without holding
        // it; the references drop when `kept` is destroyed.
        kept.swap(kept_);
    }
    for (auto& notification : kept) {
        g_signal_handlers_disconnect_by_data(notification.get(), this);
    }
}

void NotificationOpening::on_action(NotifyNotification*, char*, gpointer data) {
    // libnotify reports on the main context as long as no other was pushed where it first ran;
    // going through the main context explicitly keeps the handler on the UI thread regardless.
    const auto* opened = static_cast<Opened*>(data);
    // The action's data belongs to the notification, which can be freed before the main context
    // runs, so the queued call gets its own copy.
    auto* copy = new Opened(*opened);
    g_main_context_invoke_full(
        nullptr, G_PRIORITY_DEFAULT,
        [](gpointer pending) -> gboolean {
            const auto* self = static_cast<Opened*>(pending);
            // An unset handler makes the click do nothing.
            if (self->owner->handler_) self->owner->handler_(self->tag);
            return G_SOURCE_REMOVE;
        },
        copy, [](gpointer pending) { delete static_cast<Opened*>(pending); });
}

void NotificationOpening::on_closed(NotifyNotification* notification, gpointer self) {
    auto* owner = static_cast<NotificationOpening*>(self);
    // Declared before the lock, so it is destroyed after the lock and the last reference is
    // dropped outside the mutex.
    GObjectPtr<NotifyNotification> released;
    std::lock_guard lock(owner->kept_mutex_);
    auto it = std::find_if(owner->kept_.begin(), owner->kept_.end(),
                           [&](const auto& kept) { return kept.get() == notification; });
    // A notification already released by `release_all` is not in the list and is left alone.
    if (it == owner->kept_.end()) return;
    g_signal_handlers_disconnect_by_data(notification, owner);
    released = std::move(*it);
    owner->kept_.erase(it);
}

}  // namespace civora::linux_host
