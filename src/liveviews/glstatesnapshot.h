#pragma once

#include <QtGui/qopengl.h>

class QOpenGLContext;

// The GL state that Qt's paint engine changes, taken before a painter frame and put back after
// it, so that the views' own GL drawing finds its state as it left it. Needs the context current.
class GlStateSnapshot
{
public:
    // Takes the state of the current context; without one there is nothing to restore.
    GlStateSnapshot();
    void restore() const;

private:
    QOpenGLContext* m_context = nullptr;
    bool m_desktop = false;
    GLint m_viewport[4] = {};
    GLint m_scissorBox[4] = {};
    GLboolean m_scissorTest = GL_FALSE;
    GLboolean m_blend = GL_FALSE;
    GLint m_blendSrcRgb = 0;
    GLint m_blendDstRgb = 0;
    GLint m_blendSrcAlpha = 0;
    GLint m_blendDstAlpha = 0;
    GLint m_blendEquationRgb = 0;
    GLint m_blendEquationAlpha = 0;
    GLboolean m_depthTest = GL_FALSE;
    GLboolean m_depthMask = GL_TRUE;
    GLint m_depthFunc = 0;
    GLboolean m_stencilTest = GL_FALSE;
    GLint m_stencilMask = 0;
    GLboolean m_cullFace = GL_FALSE;
    GLboolean m_colorMask[4] = { GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE };
    GLboolean m_multisample = GL_TRUE;
    GLint m_program = 0;
    GLint m_arrayBuffer = 0;
    GLint m_vertexArray = 0;
    GLint m_activeTexture = 0;
    GLint m_texture2d = 0;
    GLint m_drawFramebuffer = 0;
    GLint m_readFramebuffer = 0;
    GLint m_unpackAlignment = 4;
    GLfloat m_lineWidth = 1.0f;
    GLfloat m_clearColor[4] = {};
};
