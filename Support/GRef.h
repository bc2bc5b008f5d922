#pragma once
// Owning holders for GLib-family objects.
//
// GRef<T> holds one reference to a reference-counted object. Building it from a raw pointer
// takes a new reference (and sinks a floating one); `adopt` takes over a reference the caller
// already owns. Only types with a GRefTraits specialisation can be held, so forgetting to
// declare a type is a compile error instead of a silent g_object_unref on the wrong thing.
//
// GUnique<T> is std::unique_ptr with the right free function for single-owner allocations.

#include <gio/gio.h>
#include <glib-object.h>

#include <cstdlib>
#include <memory>
#include <utility>

namespace orza {

template <typename T>
struct GRefTraits; // Deliberately undefined: declare each held type below, in Render/GRefWebKit.h
                   // or App/GRefAdw.h.

#define ORZA_GOBJECT_TRAITS(Type)                                                                  \
  template <> struct GRefTraits<Type> {                                                            \
    static Type* refSink(Type* p) { return static_cast<Type*>(g_object_ref_sink(p)); }             \
    static void unref(Type* p) { g_object_unref(p); }                                              \
    static bool isFloating(Type* p) { return g_object_is_floating(p); }                            \
  }

#define ORZA_BOXED_TRAITS(Type, refFn, unrefFn)                                                    \
  template <> struct GRefTraits<Type> {                                                            \
    static Type* refSink(Type* p) { return refFn(p); }                                             \
    static void unref(Type* p) { unrefFn(p); }                                                     \
    static bool isFloating(Type*) { return false; }                                                \
  }

template <typename T> class GRef {
public:
  GRef() = default;
  GRef(std::nullptr_t) {}
  // Takes a new reference; a floating reference is sunk.
  explicit GRef(T* p) : ptr_(p ? GRefTraits<T>::refSink(p) : nullptr) {}
  GRef(const GRef& other) : GRef(other.ptr_) {}
  GRef(GRef&& other) noexcept : ptr_(std::exchange(other.ptr_, nullptr)) {}
  ~GRef() { reset(); }

  GRef& operator=(const GRef& other)
  {
    if (this != &other)
      GRef(other).swap(*this);
    return *this;
  }
  GRef& operator=(GRef&& other) noexcept
  {
    GRef(std::move(other)).swap(*this);
    return *this;
  }
  GRef& operator=(std::nullptr_t)
  {
    reset();
    return *this;
  }

  // Takes over a reference that the caller owns; it must not be floating.
  [[nodiscard]] static GRef adopt(T* p)
  {
    g_assert(!p || !GRefTraits<T>::isFloating(p));
    GRef r;
    r.ptr_ = p;
    return r;
  }

  T* get() const { return ptr_; }
  T* operator->() const { return ptr_; }
  explicit operator bool() const { return ptr_ != nullptr; }
  bool operator==(const GRef& other) const { return ptr_ == other.ptr_; }

  // Hands the reference back to the caller, who must release it.
  [[nodiscard]] T* release() { return std::exchange(ptr_, nullptr); }

  void reset()
  {
    if (T* p = std::exchange(ptr_, nullptr))
      GRefTraits<T>::unref(p);
  }
  void swap(GRef& other) noexcept { std::swap(ptr_, other.ptr_); }

private:
  T* ptr_ = nullptr;
};

template <typename T> [[nodiscard]] GRef<T> adoptGRef(T* p)
{
  return GRef<T>::adopt(p);
}

ORZA_GOBJECT_TRAITS(GObject);
ORZA_GOBJECT_TRAITS(GFile);
ORZA_GOBJECT_TRAITS(GFileInfo);
ORZA_GOBJECT_TRAITS(GCancellable);
ORZA_GOBJECT_TRAITS(GTask);
ORZA_GOBJECT_TRAITS(GAppInfo);
ORZA_GOBJECT_TRAITS(GDBusConnection);
ORZA_GOBJECT_TRAITS(GSimpleAction);
ORZA_GOBJECT_TRAITS(GMenu);
ORZA_GOBJECT_TRAITS(GListStore);
ORZA_GOBJECT_TRAITS(GInputStream);
ORZA_GOBJECT_TRAITS(GSubprocess);
ORZA_GOBJECT_TRAITS(GListModel);
ORZA_GOBJECT_TRAITS(GMenuItem);
ORZA_GOBJECT_TRAITS(GMenuModel);
ORZA_GOBJECT_TRAITS(GAppLaunchContext);
ORZA_BOXED_TRAITS(GBytes, g_bytes_ref, g_bytes_unref);
ORZA_BOXED_TRAITS(GKeyFile, g_key_file_ref, g_key_file_unref);
ORZA_BOXED_TRAITS(GMappedFile, g_mapped_file_ref, g_mapped_file_unref);
ORZA_BOXED_TRAITS(GVariant, g_variant_ref_sink, g_variant_unref);
ORZA_BOXED_TRAITS(GMainContext, g_main_context_ref, g_main_context_unref);
ORZA_BOXED_TRAITS(GMainLoop, g_main_loop_ref, g_main_loop_unref);
ORZA_BOXED_TRAITS(GSource, g_source_ref, g_source_unref);
ORZA_BOXED_TRAITS(GUri, g_uri_ref, g_uri_unref);

// Single-owner allocations.
struct GFreeDeleter {
  void operator()(void* p) const { g_free(p); }
};
struct GErrorDeleter {
  void operator()(GError* e) const { g_error_free(e); }
};
struct CFreeDeleter {
  void operator()(void* p) const { std::free(p); }
};
struct GStrvDeleter {
  void operator()(char** v) const { g_strfreev(v); }
};

using GCharPtr = std::unique_ptr<char, GFreeDeleter>;
using GErrorPtr = std::unique_ptr<GError, GErrorDeleter>;
using GStrvPtr = std::unique_ptr<char*, GStrvDeleter>;

// Lets a GError** out-parameter fill a GErrorPtr: `call(..., GErrorOut(err))`.
class GErrorOut {
public:
  explicit GErrorOut(GErrorPtr& target) : target_(target) {}
  ~GErrorOut() { target_.reset(raw_); }
  operator GError**() { return &raw_; }

private:
  GErrorPtr& target_;
  GError* raw_ = nullptr;
};

} // namespace orza
