#pragma once

#include <QRectF>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>

#include "base/size_pair.hpp"
#include "window/preview_geometry.hpp"

namespace orvante {

// The view a drawing is made for: the picture, the view size, zoom and pan.
struct PreviewView {
  int tw = 0;
  int th = 0;
  double zoom = 1.0;
  std::pair<int, int> pan{0, 0};
};

// What the preview view shows, kept on the UI thread: the picture it is
// of, the geometry it stands in, and, for a finished drawing, what it was
// made from, so that a render asking for the same can keep it.
struct PreviewDrawn {
  std::filesystem::path src;
  // The picture's size that its placement is computed from: the rendition's
  // for a drawing, the thumbnail's for a stand-in.
  SizePair basis;
  // The part of the picture the item covers, in fractions of the drawn
  // picture's width and height.
  QRectF part{0, 0, 1, 1};
  // The geometry the item is shown at now.
  PreviewView shown;
  // A finished drawing: the rendition (path and stamp) and the view it was
  // made for; empty for a stand-in.
  std::string rendition;
  std::string stamp;
  PreviewView made;
  bool partial = false;  // covers only part of the picture: a pan needs a new drawing
  bool clipped = false;  // drawn with the clipping overlay

  // The placement of the whole picture at view v.
  PreviewPlacement placement(const PreviewView& v) const {
    return place_preview(v.tw, v.th, basis.w, basis.h, v.zoom, v.pan.first, v.pan.second);
  }
  // Where the item goes at view v.
  QRectF target(const PreviewView& v) const {
    PreviewPlacement p = placement(v);
    return QRectF(p.x0 + part.x() * p.rw, p.y0 + part.y() * p.rh, part.width() * p.rw, part.height() * p.rh);
  }
  // Whether this drawing is what a render of src from that rendition at
  // view v would make.
  bool same_as(const std::string& rend, const std::string& rend_stamp, const PreviewView& v) const {
    if (rendition.empty() || rend != rendition || rend_stamp != stamp) return false;
    if (made.tw != v.tw || made.th != v.th || made.zoom != v.zoom) return false;
    return !partial || made.pan == v.pan;
  }
};

}  // namespace orvante
