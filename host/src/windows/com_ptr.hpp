#pragma once

#include <windows.h>

#include <utility>

namespace civora::windows_host {

// Owns one reference to a COM object.
template <class T>
class ComPtr {
  public:
    ComPtr() = default;
    // Takes over the reference that `object` carries.
    explicit ComPtr(T* object) : object_(object) {}
    ComPtr(ComPtr&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
    ComPtr& operator=(ComPtr&& other) noexcept {
        if (this != &other) {
            reset();
            object_ = std::exchange(other.object_, nullptr);
        }
        return *this;
    }
    ComPtr(const ComPtr&) = delete;
    ComPtr& operator=(const ComPtr&) = delete;
    ~ComPtr() { reset(); }

    // A new reference to `object`, which its caller keeps.
    static ComPtr shared(T* object) {
        if (object != nullptr) object->AddRef();
        return ComPtr(object);
    }

    T* get() const { return object_; }
    T* operator->() const { return object_; }
    explicit operator bool() const { return object_ != nullptr; }
    // For a call that gives a new reference through a T** argument.
    T** put() {
        reset();
        return &object_;
    }
    void reset() {
        if (object_ != nullptr) std::exchange(object_, nullptr)->Release();
    }

    // The same object through another of its interfaces, or an empty pointer.
    template <class Other>
    ComPtr<Other> query(REFIID iid) const {
        ComPtr<Other> other;
        if (object_ != nullptr) {
            object_->QueryInterface(iid, reinterpret_cast<void**>(other.put()));
        }
        return other;
    }

  private:
    T* object_ = nullptr;
};

}  // namespace civora::windows_host
