// Files dragged onto the window from outside, taken natively: WebKit gives the page File
// objects without their paths, so the web view's own drop handling is bypassed for drags
// that carry local files, and the paths are reported instead.
//
// A drag that carries no local file (a link, text, or a drag that starts inside the page
// itself) is left to WebKit as before. Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

typedef struct _GtkWidget GtkWidget;

namespace tovrel::platform {

struct FileDropHandlers {
  std::function<void()> enter;                                // a drag with files came over the widget
  std::function<void()> leave;                                // it left again without a drop
  std::function<void(const std::vector<std::string>&)> drop;  // dropped: the local paths, in order
};

// The local paths of a text/uri-list (RFC 2483): one URI a line, "#" lines are comments;
// only file: URIs of this machine count, percent escapes decoded; anything else is left out.
std::vector<std::string> local_paths_of_uri_list(std::string_view uri_list);

class FileDropTarget {
 public:
  // Watches `widget`'s drags until destroyed; the widget must outlive this object.
  FileDropTarget(GtkWidget* widget, FileDropHandlers handlers);
  ~FileDropTarget();
  FileDropTarget(const FileDropTarget&) = delete;
  FileDropTarget& operator=(const FileDropTarget&) = delete;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace tovrel::platform
