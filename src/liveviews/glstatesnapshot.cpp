/*
 * Reads a set of OpenGL state values from the current context when constructed and writes them
 * back in restore. In between, other code may draw in the same context and change them. Object
 * bindings are saved as names only, so the objects must still exist when restore runs. restore
 * changes nothing in the snapshot and can be called more than once.
 */
#include "liveviews/glstatesnapshot.h"

#include <QOpenGLContext>
#include <QOpenGLExtraFunctions>

namespace {

// Desktop GL names that OpenGL ES headers may lack.
constexpr GLenum kMultisample = 0x809D;
constexpr GLenum kVertexArrayBinding = 0x85B5;
constexpr GLenum kDrawFramebufferBinding = 0x8CA6;
constexpr GLenum kReadFramebufferBinding = 0x8CAA;
constexpr GLenum kReadFramebuffer = 0x8CA8;
constexpr GLenum kDrawFramebuffer = 0x8CA9;

bool hasVertexArrays(const QOpenGLContext* context)
{
    // Vertex array objects are core from GL 3.0 and GL ES 3.0 on.
    return context->format().majorVersion() >= 3;
}

void setEnabled(QOpenGLFunctions* gl, GLenum capability, GLboolean on)
{
    if (on)
        gl->glEnable(capability);
    else
        gl->glDisable(capability);
}

} // namespace

GlStateSnapshot::GlStateSnapshot()
    : m_context(QOpenGLContext::currentContext())
{
    // Without a current context nothing is read, and the null pointer makes restore return at
    // once.
    if (!m_context)
        return;
    QOpenGLExtraFunctions* gl = m_context->extraFunctions();
    m_desktop = !m_context->isOpenGLES();
    gl->glGetIntegerv(GL_VIEWPORT, m_viewport);
    gl->glGetIntegerv(GL_SCISSOR_BOX, m_scissorBox);
    m_scissorTest = gl->glIsEnabled(GL_SCISSOR_TEST);
    m_blend = gl->glIsEnabled(GL_BLEND);
    gl->glGetIntegerv(GL_BLEND_SRC_RGB, &m_blendSrcRgb);
    gl->glGetIntegerv(GL_BLEND_DST_RGB, &m_blendDstRgb);
    gl->glGetIntegerv(GL_BLEND_SRC_ALPHA, &m_blendSrcAlpha);
    gl->glGetIntegerv(GL_BLEND_DST_ALPHA, &m_blendDstAlpha);
    gl->glGetIntegerv(GL_BLEND_EQUATION_RGB, &m_blendEquationRgb);
    gl->glGetIntegerv(GL_BLEND_EQUATION_ALPHA, &m_blendEquationAlpha);
    m_depthTest = gl->glIsEnabled(GL_DEPTH_TEST);
    gl->glGetBooleanv(GL_DEPTH_WRITEMASK, &m_depthMask);
    gl->glGetIntegerv(GL_DEPTH_FUNC, &m_depthFunc);
    m_stencilTest = gl->glIsEnabled(GL_STENCIL_TEST);
    gl->glGetIntegerv(GL_STENCIL_WRITEMASK, &m_stencilMask);
    m_cullFace = gl->glIsEnabled(GL_CULL_FACE);
    gl->glGetBooleanv(GL_COLOR_WRITEMASK, m_colorMask);
    // OpenGL ES core has no such switch, and asking for it there would raise a GL error.
    if (m_desktop)
        m_multisample = gl->glIsEnabled(kMultisample);
    gl->glGetIntegerv(GL_CURRENT_PROGRAM, &m_program);
    gl->glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &m_arrayBuffer);
    if (hasVertexArrays(m_context))
        gl->glGetIntegerv(kVertexArrayBinding, &m_vertexArray);
    gl->glGetIntegerv(GL_ACTIVE_TEXTURE, &m_activeTexture);
    // The 2D texture binding belongs to the active unit. Unit 0 is selected to read its binding,
    // then the caller's unit is put back, so taking the snapshot leaves the state as it was.
    // Bindings on other units are not saved.
    gl->glActiveTexture(GL_TEXTURE0);
    gl->glGetIntegerv(GL_TEXTURE_BINDING_2D, &m_texture2d);
    gl->glActiveTexture(GLenum(m_activeTexture));
    gl->glGetIntegerv(kDrawFramebufferBinding, &m_drawFramebuffer);
    gl->glGetIntegerv(kReadFramebufferBinding, &m_readFramebuffer);
    gl->glGetIntegerv(GL_UNPACK_ALIGNMENT, &m_unpackAlignment);
    gl->glGetFloatv(GL_LINE_WIDTH, &m_lineWidth);
    gl->glGetFloatv(GL_COLOR_CLEAR_VALUE, m_clearColor);
}

void GlStateSnapshot::restore() const
{
    // GL calls act on whichever context is current, so with another one current these values and
    // object names would land in the wrong place.
    if (!m_context || QOpenGLContext::currentContext() != m_context)
        return;
    QOpenGLExtraFunctions* gl = m_context->extraFunctions();
    // The draw and read targets can hold different framebuffers, so each is bound on its own.
    gl->glBindFramebuffer(kDrawFramebuffer, GLuint(m_drawFramebuffer));
    gl->glBindFramebuffer(kReadFramebuffer, GLuint(m_readFramebuffer));
    gl->glViewport(m_viewport[0], m_viewport[1], m_viewport[2], m_viewport[3]);
    gl->glScissor(m_scissorBox[0], m_scissorBox[1], m_scissorBox[2], m_scissorBox[3]);
    setEnabled(gl, GL_SCISSOR_TEST, m_scissorTest);
    setEnabled(gl, GL_BLEND, m_blend);
    gl->glBlendFuncSeparate(GLenum(m_blendSrcRgb), GLenum(m_blendDstRgb), GLenum(m_blendSrcAlpha),
                            GLenum(m_blendDstAlpha));
    gl->glBlendEquationSeparate(GLenum(m_blendEquationRgb), GLenum(m_blendEquationAlpha));
    setEnabled(gl, GL_DEPTH_TEST, m_depthTest);
    gl->glDepthMask(m_depthMask);
    gl->glDepthFunc(GLenum(m_depthFunc));
    setEnabled(gl, GL_STENCIL_TEST, m_stencilTest);
    gl->glStencilMask(GLuint(m_stencilMask));
    setEnabled(gl, GL_CULL_FACE, m_cullFace);
    gl->glColorMask(m_colorMask[0], m_colorMask[1], m_colorMask[2], m_colorMask[3]);
    if (m_desktop)
        setEnabled(gl, kMultisample, m_multisample);
    gl->glUseProgram(GLuint(m_program));
    // Attribute setup and the element buffer binding belong to the vertex array object and return
    // with it. The array buffer binding does not, so it is restored separately.
    if (hasVertexArrays(m_context))
        gl->glBindVertexArray(GLuint(m_vertexArray));
    gl->glBindBuffer(GL_ARRAY_BUFFER, GLuint(m_arrayBuffer));
    // The texture must be bound while unit 0 is active, where it was read; only then may the saved
    // unit become active again.
    gl->glActiveTexture(GL_TEXTURE0);
    gl->glBindTexture(GL_TEXTURE_2D, GLuint(m_texture2d));
    gl->glActiveTexture(GLenum(m_activeTexture));
    gl->glPixelStorei(GL_UNPACK_ALIGNMENT, m_unpackAlignment);
    gl->glLineWidth(m_lineWidth);
    gl->glClearColor(m_clearColor[0], m_clearColor[1], m_clearColor[2], m_clearColor[3]);
}
