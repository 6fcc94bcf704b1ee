/*
 * Holds the GLSL for two window kinds and turns a vertex and fragment pair into a linked program.
 * In both pairs the vertex stage moves a 2D point by the transform matrix and passes its colour on
 * to the fragment stage.
 */
#include "liveviews/lineshaders.h"

#include <QOpenGLShaderProgram>

namespace LineShaders {

// The vertex data must supply the position at location 0 and the colour at location 1. The line
// break before #version is allowed, as GLSL accepts white space there.
const char kStripVertex[] = R"(
       #version 330 core
       // LineStripWindow shader - identifier
       layout(location = 0) in vec2 aPos;
       layout(location = 1) in vec3 aColor;
       uniform mat4 transform;
       out vec3 vertexColor;
       void main() {
           gl_Position = transform * vec4(aPos, 0.0, 1.0);
           vertexColor = aColor;
       }
       )";

const char kStripFragment[] = R"(
       #version 330 core
       // LineStripWindow shader - identifier
       in vec3 vertexColor;
       out vec4 FragColor;
       void main() {
           // Subtle red tint to identify LineStripWindow shader (0.5% boost)
           FragColor = vec4(vertexColor, 1.0);
       }
       )";

const char kUnifiedVertex[] = R"(
        #version 330 core
        layout(location = 0) in vec2 aPos;
        layout(location = 1) in vec3 aColor;
        uniform mat4 transform;
        out vec3 vertexColor;
        void main() {
            gl_Position = transform * vec4(aPos, 0.0, 1.0);
            vertexColor = aColor;
        }
        )";

const char kUnifiedFragment[] = R"(
        #version 330 core
        in vec3 vertexColor;
        out vec4 FragColor;
        void main() {
            FragColor = vec4(vertexColor, 1.0);
        }
        )";

bool build(QOpenGLShaderProgram& program, const char* vertexSource, const char* fragmentSource,
           QString* log)
{
    // The chain stops at the first failing step, so the log read below ends with that step's
    // messages.
    const bool ok = program.addShaderFromSourceCode(QOpenGLShader::Vertex, vertexSource)
        && program.addShaderFromSourceCode(QOpenGLShader::Fragment, fragmentSource)
        && program.link();
    if (!ok && log)
        *log = program.log();
    return ok;
}

} // namespace LineShaders
