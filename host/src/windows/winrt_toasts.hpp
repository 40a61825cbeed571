// The few Windows Runtime interfaces that toasts need, declared by hand: MinGW-w64 ships none of
// Windows.UI.Notifications, and the Windows SDK's package is some 800 MB for these lines. The
// IIDs and the order of the methods are those of the Windows SDK's windows.ui.notifications.idl
// and windows.data.xml.dom.idl; a method this program never calls keeps its slot with a stand-in
// signature.
#pragma once

#include <eventtoken.h>
#include <inspectable.h>
#include <windows.h>
#include <winstring.h>

namespace civora::windows_host::winrt {

inline constexpr wchar_t kToastManagerClass[] =
    L"Windows.UI.Notifications.ToastNotificationManager";
inline constexpr wchar_t kToastClass[] = L"Windows.UI.Notifications.ToastNotification";
inline constexpr wchar_t kXmlDocumentClass[] = L"Windows.Data.Xml.Dom.XmlDocument";

// Windows.UI.Notifications.NotificationSetting
enum class NotificationSetting : int { enabled = 0 };

struct IToastNotification;

// Windows.Data.Xml.Dom.IXmlDocument: only handed from the document to the toast.
inline constexpr IID IID_IXmlDocument = {
    0xf7f3a506, 0x1e87, 0x42d6, {0xbc, 0xfb, 0xb8, 0xc8, 0x09, 0xfa, 0x54, 0x94}};

inline constexpr IID IID_IXmlDocumentIO = {
    0x6cd0e74e, 0xee65, 0x4489, {0x9e, 0xbf, 0xca, 0x43, 0xe8, 0x7b, 0xa6, 0x37}};
struct IXmlDocumentIO : IInspectable {
    virtual HRESULT STDMETHODCALLTYPE LoadXml(HSTRING xml) = 0;
    virtual HRESULT STDMETHODCALLTYPE LoadXmlWithSettings(HSTRING, IInspectable*) = 0;
    virtual HRESULT STDMETHODCALLTYPE SaveToFileAsync(IInspectable*, IInspectable**) = 0;
};

inline constexpr IID IID_IToastNotifier = {
    0x75927b93, 0x03f3, 0x41ec, {0x91, 0xd3, 0x6e, 0x5b, 0xac, 0x1b, 0x38, 0xe7}};
struct IToastNotifier : IInspectable {
    virtual HRESULT STDMETHODCALLTYPE Show(IToastNotification* notification) = 0;
    virtual HRESULT STDMETHODCALLTYPE Hide(IToastNotification* notification) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Setting(NotificationSetting* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE AddToSchedule(IInspectable*) = 0;
    virtual HRESULT STDMETHODCALLTYPE RemoveFromSchedule(IInspectable*) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetScheduledToastNotifications(IInspectable**) = 0;
};

inline constexpr IID IID_IToastNotificationManagerStatics = {
    0x50ac103f, 0xd235, 0x4598, {0xbb, 0xef, 0x98, 0xfe, 0x4d, 0x1a, 0x3a, 0xd4}};
struct IToastNotificationManagerStatics : IInspectable {
    virtual HRESULT STDMETHODCALLTYPE CreateToastNotifier(IToastNotifier** notifier) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateToastNotifierWithId(HSTRING application_id,
                                                                IToastNotifier** notifier) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetTemplateContent(int, IInspectable**) = 0;
};

// TypedEventHandler<ToastNotification, Object>, the type of ToastNotification.Activated.
inline constexpr IID IID_ToastActivatedHandler = {
    0xab54de2d, 0x97d9, 0x5528, {0xb6, 0xad, 0x10, 0x5a, 0xfe, 0x15, 0x65, 0x30}};
struct IToastActivatedHandler : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Invoke(IToastNotification* sender, IInspectable* args) = 0;
};

inline constexpr IID IID_IToastNotification = {
    0x997e2675, 0x059e, 0x4e60, {0x8b, 0x06, 0x17, 0x60, 0x91, 0x7c, 0x8b, 0x80}};
struct IToastNotification : IInspectable {
    virtual HRESULT STDMETHODCALLTYPE get_Content(IInspectable**) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_ExpirationTime(IInspectable*) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_ExpirationTime(IInspectable**) = 0;
    virtual HRESULT STDMETHODCALLTYPE add_Dismissed(IUnknown*, EventRegistrationToken*) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_Dismissed(EventRegistrationToken) = 0;
    virtual HRESULT STDMETHODCALLTYPE add_Activated(IToastActivatedHandler* handler,
                                                    EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_Activated(EventRegistrationToken token) = 0;
    virtual HRESULT STDMETHODCALLTYPE add_Failed(IUnknown*, EventRegistrationToken*) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_Failed(EventRegistrationToken) = 0;
};

inline constexpr IID IID_IToastNotificationFactory = {
    0x04124b20, 0x82c6, 0x4229, {0xb1, 0x09, 0xfd, 0x9e, 0xd4, 0x66, 0x2b, 0x53}};
struct IToastNotificationFactory : IInspectable {
    // `content` is the document's IXmlDocument.
    virtual HRESULT STDMETHODCALLTYPE CreateToastNotification(IInspectable* content,
                                                              IToastNotification** toast) = 0;
};

// What a click on the toast (its body or a button) hands back.
inline constexpr IID IID_IToastActivatedEventArgs = {
    0xe3bf92f3, 0xc197, 0x436f, {0x82, 0x65, 0x06, 0x25, 0x82, 0x4f, 0x8d, 0xac}};
struct IToastActivatedEventArgs : IInspectable {
    virtual HRESULT STDMETHODCALLTYPE get_Arguments(HSTRING* arguments) = 0;
};

}  // namespace civora::windows_host::winrt
