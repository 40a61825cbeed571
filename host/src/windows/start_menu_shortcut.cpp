/*
 * Finds where the Start-menu shortcut goes and writes it through the shell's IShellLinkW, setting
 * its target, its working folder and its AppUserModelID before saving it as a .lnk file.
 */
#include "windows/start_menu_shortcut.hpp"

#include <objbase.h>
#include <propkey.h>
#include <propsys.h>
#include <shlobj.h>
#include <shobjidl.h>

#include "windows/com_ptr.hpp"
#include "windows/text.hpp"

namespace civora::windows_host {

std::filesystem::path start_menu_shortcut(std::string_view product_name) {
    PWSTR programs = nullptr;
    const HRESULT found =
        SHGetKnownFolderPath(FOLDERID_Programs, KF_FLAG_CREATE, nullptr, &programs);
    // KF_FLAG_CREATE makes the Programs folder if it is missing; programs is freed whichever way
    // the call went, and a failure gives the empty path that callers test for.
    std::filesystem::path folder = SUCCEEDED(found) ? programs : L"";
    CoTaskMemFree(programs);
    if (folder.empty()) return {};
    return folder / (widen(product_name) + L".lnk");
}

HRESULT write_shortcut(const std::filesystem::path& link, const std::filesystem::path& target,
                       const std::wstring& app_id) {
    ComPtr<IShellLinkW> shortcut;
    HRESULT result = CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER,
                                      IID_IShellLinkW, reinterpret_cast<void**>(shortcut.put()));
    if (FAILED(result)) return result;
    result = shortcut->SetPath(target.c_str());
    if (FAILED(result)) return result;
    // Each step stops at the first failure and returns its HRESULT; since Save comes last, a
    // failure leaves no file written.
    result = shortcut->SetWorkingDirectory(target.parent_path().c_str());
    if (FAILED(result)) return result;

    const auto properties = shortcut.query<IPropertyStore>(IID_IPropertyStore);
    if (!properties) return E_NOINTERFACE;
    // The PROPVARIANT only points at app_id's buffer, so it is not cleared with PropVariantClear,
    // which would free a string it does not own.
    PROPVARIANT id{};
    id.vt = VT_LPWSTR;
    id.pwszVal = const_cast<wchar_t*>(app_id.c_str());
    result = properties->SetValue(PKEY_AppUserModel_ID, id);
    if (FAILED(result)) return result;
    result = properties->Commit();
    if (FAILED(result)) return result;

    const auto file = shortcut.query<IPersistFile>(IID_IPersistFile);
    if (!file) return E_NOINTERFACE;
    return file->Save(link.c_str(), TRUE);
}

}  // namespace civora::windows_host
