/*
 * Counts failed outputs in a row; Played and Reset clear the count, but never m_reported, so the
 * report comes once.
 */
#include "OutputFailures.h"

TOutputFailures MusicOutputFailures;

TOutputFailures::TStep TOutputFailures::Failed(size_t Listed)
{
    TStep step;
    step.Report = !m_reported;
    m_reported = true;
    ++m_inARow;
    step.PlayNext = m_inARow < Listed;
    return step;
}

void TOutputFailures::Played()
{
    m_inARow = 0;
}

void TOutputFailures::Reset()
{
    m_inARow = 0;
}
