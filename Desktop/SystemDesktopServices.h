#pragma once
// The real desktop: GIO's default applications, the file manager over the session bus, GTK's
// bell. Main thread.

#include "Support/DesktopServices.h"

#include <glib-object.h>

typedef struct _GtkApplication GtkApplication;

namespace orza {

class SystemDesktopServices final : public DesktopServices {
public:
  // `application` (held weakly, may be null) is whose active window rings the bell.
  explicit SystemDesktopServices(GtkApplication* application = nullptr);
  ~SystemDesktopServices() override;
  SystemDesktopServices(const SystemDesktopServices&) = delete;
  SystemDesktopServices& operator=(const SystemDesktopServices&) = delete;

  void openURI(const std::string& uri) override;
  bool openFileInDefaultApp(const std::string& path, const std::string& contentType) override;
  void reveal(const std::string& path) override;
  void beep() override;

private:
  GWeakRef application_;
};

} // namespace orza
