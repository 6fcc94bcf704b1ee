#pragma once

#include <QString>

class QOpenGLShaderProgram;

// The GLSL sources of the GPU line plots. Both draw every vertex of a Line in its own colour,
// fully opaque; each window links its own program and hands it to its lines.
namespace LineShaders {

extern const char kStripVertex[];
extern const char kStripFragment[];
extern const char kUnifiedVertex[];
extern const char kUnifiedFragment[];

// Adds both stages and links; false with the compiler's or linker's log in `log`. Needs a
// current context.
bool build(QOpenGLShaderProgram& program, const char* vertexSource, const char* fragmentSource,
           QString* log);

} // namespace LineShaders
