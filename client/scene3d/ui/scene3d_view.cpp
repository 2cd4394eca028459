/*
 * Keeps one scene and replays it through immediate-mode GL calls whenever the widget is painted.
 * Submit swaps in a new scene and queues a repaint, so after several submits in a row just the
 * last one is seen. paintGL then fetches the version 1.1 functions of the current context and
 * hands the kept scene to RenderScene3D, which starts from identity matrices on every call.
 */
#include "client/scene3d/ui/scene3d_view.h"

#include <QOpenGLContext>
#include <QOpenGLFunctions_1_1>
#include <QOpenGLVersionFunctionsFactory>
#include <QSurfaceFormat>

namespace zym {

namespace {

GLenum GlMode(PrimitiveKind k) {
  switch (k) {
    case PrimitiveKind::Line: return GL_LINES;
    case PrimitiveKind::Quad: return GL_QUADS;
    case PrimitiveKind::LineLoop: return GL_LINE_LOOP;
    case PrimitiveKind::Polygon: return GL_POLYGON;
  }
  return GL_LINES;
}

}  // namespace

void RenderScene3D(QOpenGLFunctions_1_1& gl, const Scene3D& scene) {
  gl.glClearColor(1, 1, 1, 1);
  gl.glColor3f(0, 0, 1);
  gl.glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  // Without a depth test later primitives cover earlier ones, so their order in the scene decides
  // what lies in front.
  gl.glDisable(GL_DEPTH_TEST);
  gl.glDisable(GL_LIGHTING);
  gl.glMatrixMode(GL_PROJECTION);
  gl.glLoadIdentity();
  gl.glMatrixMode(GL_MODELVIEW);
  gl.glLoadIdentity();
  gl.glPushMatrix();
  const Transform3D& t = scene.transform;
  // GL applies the last call first: a vertex is rotated, then scaled in z, then panned. Under the
  // identity projection a pan of 0.5 moves the picture by a quarter of the view's width.
  gl.glTranslated(t.panX, t.panY, 0);
  gl.glScaled(1, 1, t.zScale);
  if (t.skew) {
    gl.glRotated(t.angleXYZ, t.skewAxis[0], t.skewAxis[1], t.skewAxis[2]);
  } else {
    gl.glRotated(t.angleX, 1, 0, 0);
    gl.glRotated(t.angleY, 0, 1, 0);
    gl.glRotated(t.angleZ, 0, 0, 1);
  }
  const std::size_t n = scene.primitives.size();
  for (std::size_t p = 0; p < n;) {
    const PrimitiveKind kind = scene.primitives[p].kind;
    // Runs of segments or quads share one begin/end; loops and polygons stand alone.
    const bool batch = kind == PrimitiveKind::Line || kind == PrimitiveKind::Quad;
    gl.glBegin(GlMode(kind));
    // The body runs at least once, so p moves on for every kind; two lines and a loop give two
    // begin/end pairs.
    do {
      const Primitive3D& pr = scene.primitives[p];
      const Vertex3D* v = scene.vertices.data() + pr.first;
      for (uint32_t i = 0; i < pr.count; ++i) {
        gl.glColor3f(v[i].colour.r, v[i].colour.g, v[i].colour.b);
        gl.glVertex3f(v[i].x, v[i].y, v[i].z);
      }
      ++p;
    } while (batch && p < n && scene.primitives[p].kind == kind);
    gl.glEnd();
  }
  gl.glPopMatrix();
}

Scene3DView::Scene3DView(QWidget* parent) : QOpenGLWidget(parent) {
  QSurfaceFormat f;
  f.setRenderableType(QSurfaceFormat::OpenGL);
  // glBegin and GL_QUADS do not exist in a core profile.
  f.setProfile(QSurfaceFormat::CompatibilityProfile);
  f.setSwapBehavior(QSurfaceFormat::DoubleBuffer);
  f.setDepthBufferSize(24);
  f.setRedBufferSize(8);
  f.setGreenBufferSize(8);
  f.setBlueBufferSize(8);
  setFormat(f);
  // Mouse input belongs to the window around the view.
  setAttribute(Qt::WA_TransparentForMouseEvents);
  shown_.present = true;
}

bool Scene3DView::Submit(Scene3D scene) {
  if (!scene.present) return false;
  shown_ = std::move(scene);
  update();
  return true;
}

void Scene3DView::paintGL() {
  // Counted before the checks, so a paint that draws nothing counts too.
  ++paints_;
  QOpenGLContext* ctx = QOpenGLContext::currentContext();
  if (!ctx) return;
  auto* gl = QOpenGLVersionFunctionsFactory::get<QOpenGLFunctions_1_1>(ctx);
  if (!gl) return;  // a context without the fixed-function calls draws nothing
  RenderScene3D(*gl, shown_);
}

}  // namespace zym
