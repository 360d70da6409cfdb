/*
 * Keeps layer and A/C card in one three-valued posture, so an open card over a lowered layer
 * cannot occur. Changes pass through setPosture(), which signals only real ones. Demo mode is kept
 * apart and merely hides the card.
 */
#include "pages/home/homelayer.h"

HomePosture::HomePosture(QObject* parent) : QObject(parent) { }

void HomePosture::setLayerProgress(double progress)
{
    // Exactly 0.5 lowers. Above it, an already raised layer keeps its card.
    if (!HomeLayer::isRaised(progress))
        setPosture(Posture::Lowered);
    else if (m_posture == Posture::Lowered)
        setPosture(Posture::Raised);
}

void HomePosture::setDemoMode(bool on)
{
    if (on == m_demoMode)
        return;
    m_demoMode = on;
    emit changed();
}

void HomePosture::toggleLayer()
{
    setLayerProgress(HomeLayer::toggled(layerProgress()));
}

void HomePosture::openACPanel()
{
    if (m_posture == Posture::Raised)
        setPosture(Posture::RaisedWithACCard);
}

void HomePosture::closeACPanel()
{
    if (m_posture == Posture::RaisedWithACCard)
        setPosture(Posture::Raised);
}

void HomePosture::setPosture(Posture posture)
{
    if (posture == m_posture)
        return;
    m_posture = posture;
    emit changed();
}
