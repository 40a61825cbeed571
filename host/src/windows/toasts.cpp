/*
 * Shows toasts through the Windows Runtime's notification classes, activated by class name. show
 * gets a notifier for the app id, loads the XML into an XmlDocument, makes a toast from it,
 * registers a click handler and shows it. The toast and its handler's token then go into a bounded
 * list so that clicks keep arriving, and the destructor unregisters them all.
 */
#include "windows/toasts.hpp"

#include <roapi.h>

#include <iostream>

#include "windows/com_handler.hpp"
#include "windows/text.hpp"

namespace civora::windows_host {

namespace {

// Toasts kept for their clicks; Windows' own list of a program's toasts is about as long.
constexpr std::size_t kKeptToasts = 20;

class HString {
  public:
    explicit HString(std::wstring_view text) {
        // On failure value_ is set back to null, and deleting a null HSTRING does nothing, so the
        // destructor needs no check.
        if (FAILED(WindowsCreateString(text.data(), static_cast<UINT32>(text.size()), &value_))) {
            value_ = nullptr;
        }
    }
    ~HString() { WindowsDeleteString(value_); }
    HString(const HString&) = delete;
    HString& operator=(const HString&) = delete;
    HSTRING get() const { return value_; }

  private:
    HSTRING value_ = nullptr;
};

template <class Interface>
ComPtr<Interface> factory(const wchar_t* class_name, REFIID iid, HRESULT& result) {
    ComPtr<Interface> made;
    const HString name(class_name);
    result = RoGetActivationFactory(name.get(), iid, reinterpret_cast<void**>(made.put()));
    return made;
}

// The argument that a click hands back: the launch argument for the toast's body, the button's
// own for a button.
std::wstring click_argument(IInspectable* args) {
    const auto activated =
        ComPtr<IInspectable>::shared(args).query<winrt::IToastActivatedEventArgs>(
            winrt::IID_IToastActivatedEventArgs);
    HSTRING text = nullptr;
    if (!activated || FAILED(activated->get_Arguments(&text))) return {};
    UINT32 length = 0;
    const wchar_t* raw = WindowsGetStringRawBuffer(text, &length);
    // The text is copied out of the HSTRING's buffer before the string is deleted; an event
    // without toast arguments gives an empty argument.
    std::wstring argument(raw, length);
    WindowsDeleteString(text);
    return argument;
}

void report(const char* what, HRESULT result) {
    std::cerr << "civora: toast not shown: " << what << " (" << hresult_text(result) << ")\n";
}

}  // namespace

Toasts::Toasts(std::wstring app_id) : app_id_(std::move(app_id)) {
    // The threads that run the page's commands join no apartment: this one takes them in.
    if (FAILED(CoIncrementMTAUsage(&apartment_))) apartment_ = nullptr;
}

Toasts::~Toasts() {
    // Handlers are removed before the toasts are released, so no click reaches on_click once the
    // object is gone; the apartment is given back last.
    for (auto& [toast, token] : shown_) toast->remove_Activated(token);
    shown_.clear();
    if (apartment_ != nullptr) CoDecrementMTAUsage(apartment_);
}

ComPtr<winrt::IToastNotifier> Toasts::notifier(HRESULT& result) const {
    const auto manager = factory<winrt::IToastNotificationManagerStatics>(
        winrt::kToastManagerClass, winrt::IID_IToastNotificationManagerStatics, result);
    ComPtr<winrt::IToastNotifier> made;
    if (manager) {
        const HString id(app_id_);
        result = manager->CreateToastNotifierWithId(id.get(), made.put());
    }
    // Either failure leaves made empty, and a success with no notifier becomes E_NOINTERFACE, so
    // callers never see an empty notifier with a success code.
    if (FAILED(result)) made.reset();
    if (!made && SUCCEEDED(result)) result = E_NOINTERFACE;
    return made;
}

bool Toasts::available() const {
    HRESULT result = S_OK;
    const auto shown_by = notifier(result);
    // Starts at -1 rather than at enabled; only a read that succeeds and gives enabled returns
    // true.
    auto setting = winrt::NotificationSetting{-1};
    return shown_by && SUCCEEDED(shown_by->get_Setting(&setting)) &&
           setting == winrt::NotificationSetting::enabled;
}

bool Toasts::show(const std::wstring& xml, std::function<void(const std::wstring&)> on_click) {
    HRESULT result = S_OK;
    const auto shown_by = notifier(result);
    if (!shown_by) {
        report("no toast notifier", result);
        return false;
    }
    ComPtr<IInspectable> document;
    const HString document_class(winrt::kXmlDocumentClass);
    result = RoActivateInstance(document_class.get(), document.put());
    const auto loader = document.query<winrt::IXmlDocumentIO>(winrt::IID_IXmlDocumentIO);
    if (SUCCEEDED(result) && loader) {
        const HString text(xml);
        result = loader->LoadXml(text.get());
    }
    const auto content = document.query<IInspectable>(winrt::IID_IXmlDocument);
    if (FAILED(result) || !content) {
        report("the toast's XML was refused", FAILED(result) ? result : E_NOINTERFACE);
        return false;
    }
    const auto toasts = factory<winrt::IToastNotificationFactory>(
        winrt::kToastClass, winrt::IID_IToastNotificationFactory, result);
    ComPtr<winrt::IToastNotification> toast;
    if (toasts) result = toasts->CreateToastNotification(content.get(), toast.put());
    if (FAILED(result) || !toast) {
        report("no toast", result);
        return false;
    }
    const ComPtr<winrt::IToastActivatedHandler> handler(make_handler<winrt::IToastActivatedHandler>(
        winrt::IID_ToastActivatedHandler,
        [on_click = std::move(on_click)](winrt::IToastNotification*, IInspectable* args) {
            on_click(click_argument(args));
            return S_OK;
        }));
    EventRegistrationToken token{};
    // The click handler is registered before Show, so a click that comes at once is not lost; if
    // Show fails, the handler is removed again.
    result = toast->add_Activated(handler.get(), &token);
    if (SUCCEEDED(result)) {
        result = shown_by->Show(toast.get());
        if (FAILED(result)) toast->remove_Activated(token);
    }
    if (FAILED(result)) {
        report("Windows refused it", result);
        return false;
    }
    // Shows may come from several threads at once; the lock covers only the list.
    std::lock_guard lock(shown_mutex_);
    shown_.emplace_back(std::move(toast), token);
    // Example: the 21st toast makes the list 21 long, so the oldest toast loses its handler and is
    // dropped, which leaves 20; its later clicks reach nothing.
    if (shown_.size() > kKeptToasts) {
        shown_.front().first->remove_Activated(shown_.front().second);
        shown_.pop_front();
    }
    return true;
}

}  // namespace civora::windows_host
