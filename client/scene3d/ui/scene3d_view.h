// A GL widget that shows the last presented three-dimensional scene with the
// fixed-function pipeline: cleared to white, identity projection, the scene's
// transform, then its primitives. Only paintGL draws; a scene marked not to
// be presented leaves the previous one on screen.
#pragma once

#include <QOpenGLWidget>

#include "client/scene3d/scene3d.h"

class QOpenGLFunctions_1_1;

namespace zym {

// Submits `scene` on the current context: clear to white, identity
// projection, the transform, the primitives. No depth test, no lighting.
void RenderScene3D(QOpenGLFunctions_1_1& gl, const Scene3D& scene);

class Scene3DView : public QOpenGLWidget {
 public:
  explicit Scene3DView(QWidget* parent = nullptr);

  // Takes the scene when it is to be presented and asks for a repaint; a
  // scene that is not to be presented changes nothing. True when taken.
  bool Submit(Scene3D scene);
  const Scene3D& Shown() const { return shown_; }
  int PaintCount() const { return paints_; }

 protected:
  void paintGL() override;

 private:
  Scene3D shown_;
  int paints_ = 0;
};

}  // namespace zym
