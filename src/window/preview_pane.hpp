#pragma once

#include <QColor>
#include <QObject>
#include <QPixmap>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "pipeline/image_loader.hpp"
#include "pipeline/sharp_source.hpp"
#include "window/preview_drawn.hpp"
#include "window/wheel_filter.hpp"
#include "window/worker_boundary.hpp"

class QFrame;
class QLabel;
class QWheelEvent;

namespace orvante {

namespace fs = std::filesystem;

class PreviewCanvas;
class HistogramOverlay;
struct PictureInfo;

// The right pane: the preview canvas with the drawing of the selected
// picture, its zoom and pan, and the worker step that draws a rendition.
class PreviewPane : public QObject {
  Q_OBJECT

 public:
  // Fills `pane`. `render_wanted` asks the window for a render of its
  // selection (after a resize, a pan over a partial drawing, a zoom step, or
  // while the view is still too small).
  PreviewPane(QFrame* pane, const QColor& bg, const QColor& fg, ImageLoader& loader,
              std::function<void()> render_wanted);
  // A result still on its way is dropped, never applied to a pane gone.
  ~PreviewPane() override;

  // Draws src (nothing: clears the view). Until the rendition is drawn, the
  // drawing of the same picture moves to the new geometry, or `thumbnail`
  // of a new one stands in, enlarged to the fit.
  void render(const std::optional<fs::path>& src, const std::function<QPixmap()>& thumbnail);
  // Back to the fit: zoom 1, no pan.
  void reset_view();
  // A new selection of src that keeps the view: the zoom stays, and once
  // src is drawn the view's centre stands on the same pixel as in the
  // picture shown now, held inside src when its size differs.
  void carry_view_to(const fs::path& src);
  // Zoom steps (+1 one in, -2 two out), then a render.
  void on_zoom(int steps);
  // A wheel turn delivered to `watched`: inside the canvas it zooms a step
  // per whole notch, small deltas added up.
  void on_wheel(const QObject* watched, const QWheelEvent* event);
  void on_drag_start(int x, int y);
  void on_drag_move(int x, int y);
  void on_drag_end();

  // The view size the read-ahead asks for.
  std::pair<int, int> preview_size() const;
  // The preview canvas holds the focus (the wheel then only zooms).
  bool has_focus() const;
  // The last reference to picture goes on the preview worker.
  void free_on_worker(SharpPictureRef picture);

  // The completion of the render of generation gen made at view size
  // tw x th, as the loader calls it on the preview worker: the rendition is
  // drawn unless a later render has replaced it. Made with the request, it
  // carries the view as it stands now (zoom, pan, the drawing shown, the
  // carried view, the clipping overlay): the worker never asks the UI.
  CompletionCallback ready(int gen, int tw, int th, int page = 0);
  // Its failure: the reason stands where the picture would be.
  FailureCallback failed(int gen);

  // The clipping overlay (C) and the histogram (H), each drawn from the
  // statistics made with the preview: on, they are made for every picture.
  void set_clipping(bool on);
  bool clipping() const { return clipping_; }
  void set_histogram(bool on);
  bool histogram_shown() const { return histogram_on_; }
  HistogramOverlay* histogram() const { return histogram_; }
  // What was found of the picture drawn now; null while none is known.
  std::shared_ptr<const PictureInfo> shown_info() const;

  // The text shown while no picture is (first start: how to add a folder);
  // empty: none.
  void set_hint(const QString& hint);
  // Why the selected picture cannot be shown, while the view says so.
  std::optional<QString> shown_failure(const fs::path& src) const;
  // The text in the picture's place (a failure's reason or the hint); empty
  // while none shows.
  QString message_text() const;

  // SATURATION_LEVEL, where the values are marked SAT.
  void set_saturation_level(std::optional<double> level);
  // The source pixel under the pointer and its values ("x 12 y 34: 1023"),
  // once the selected picture's source is decoded; "…" over the picture
  // until then; empty off the picture or when the source cannot be decoded.
  QString readout() const { return readout_; }
  // The decoded source the values are read from; null until it is there.
  const SharpPicture* value_source() const { return values_.get(); }

 signals:
  // The view has come to say why the selected picture cannot be shown.
  void failure_shown();
  // The user zoomed or dragged the picture.
  void view_moved();
  // A finished drawing is on view (its statistics may have come with it).
  void drawing_shown();
  // readout() has changed.
  void readout_changed();

 public:
  PreviewCanvas* canvas() const { return preview_canvas_; }
  double zoom() const { return zoom_; }
  void set_zoom(double zoom) { zoom_ = zoom; }
  std::pair<int, int> pan() const { return pan_; }
  void set_pan(std::pair<int, int> pan) { pan_ = pan; }
  bool dragging() const { return drag_start_.has_value(); }
  // The page shown of a picture of several, from 0; another picture starts
  // at its first.
  int page() const { return page_; }
  // Shows that page of the picture shown (within its pages: the caller's
  // part).
  void show_page(int page);
  // Id of the picture item drawn last in the canvas; 0 for nothing.
  int preview_item() const { return preview_item_; }
  int generation() const { return gen_.current(); }
  // The view shows the finished drawing of the latest render, and no render
  // is pending (a pan since a part was drawn asks for one more).
  bool settled() const;
  // Where the whole picture that the view shows lies now, as
  // preview_geometry places it; nothing while the view shows none.
  std::optional<PreviewPlacement> drawn_placement() const;
  // The decoded source kept for the zoomed view of the selected picture.
  const SharpSource& sharp_source() const { return *sharp_; }
  SharpSource& sharp_source() { return *sharp_; }

 private:
  // The view carried from one picture to the next: the centre as fractions
  // of the sides of `from`, for the drawing of `to`.
  struct Anchor {
    fs::path from;
    fs::path to;
    double fx = 0.5;
    double fy = 0.5;
  };
  // What the worker step needs of the UI's state, taken with the request.
  struct Seen {
    PreviewView view;
    std::optional<PreviewDrawn> drawn;
    std::optional<Anchor> anchor;
    bool clip = false;
  };
  // The UI steps of ready, for a drawing that stays and for a new one.
  void settle_if_same(int gen, const fs::path& src, const std::string& cached_path, const std::string& stamp,
                      const PreviewView& view);
  // anchored: the pan that carries the view to this drawing.
  void show_drawing(int gen, PreviewDrawn d, const PixelRect& region, const QImage& image,
                    std::optional<std::pair<int, int>> anchored);
  void queue_render();
  void clear_preview();
  void show_stand_in(const fs::path& src, const PreviewView& view, const std::function<QPixmap()>& thumbnail);
  void show_failure(int gen, const fs::path& src, const std::string& reason);
  // The failure's reason, or the hint while nothing is drawn, or nothing.
  void update_message();
  // The source of src at full depth for its values, decoded last on the
  // preview worker.
  void want_values(const fs::path& src);
  void ask_values_if_pointed();
  void drop_values();
  void take_values(int gen, SharpPictureRef picture);
  void update_readout();

  PreviewCanvas* preview_canvas_ = nullptr;
  HistogramOverlay* histogram_ = nullptr;
  bool histogram_on_ = false;
  bool clipping_ = false;
  void update_histogram();
  QLabel* message_ = nullptr;  // over the canvas, in its colours
  QString hint_;
  struct Shown {
    fs::path src;
    QString reason;
  };
  std::optional<Shown> failure_;  // the selected picture's, while it is the one asked for
  ImageLoader& loader_;
  UiInbox* inbox_ = nullptr;  // child of this pane: the workers' results come through it
  std::function<void()> render_wanted_;
  int page_ = 0;
  fs::path page_of_;  // the picture page_ belongs to
  double zoom_ = 1.0;
  std::pair<int, int> pan_{0, 0};
  std::optional<std::pair<int, int>> drag_start_;
  std::optional<Anchor> anchor_;  // until the picture it is carried to is drawn
  WheelSteps wheel_steps_;
  int preview_item_ = 0;
  // Drops completions of superseded renders; the loader's wanted-test holds
  // a copy, since it may run after this pane is gone.
  Generation gen_;
  bool render_queued_ = false;         // a render after a size change or a pan is pending
  std::optional<PreviewDrawn> drawn_;  // what the preview view shows
  int settled_gen_ = -1;               // the render whose finished drawing is shown
  // Shared with the preview worker's steps, which may outlive the pane.
  std::shared_ptr<SharpSource> sharp_ = std::make_shared<SharpSource>();
  // The pixel values: the selected picture's source (the same picture the
  // sharp zoom holds), the pointer over the view, the text they give.
  fs::path values_src_;
  std::string values_stamp_;  // the rendition stamp of the first drawing since the values were asked for
  SharpPictureRef values_;
  bool values_asked_ = false;
  bool values_failed_ = false;
  Generation values_gen_;
  std::optional<double> saturation_;
  std::optional<std::pair<int, int>> pointer_;
  QString readout_;
};

}  // namespace orvante
