#include "PageZoom.h"

// A first outline: every page at its normal size until the zoom is kept.

int ZoomInStep(int percent)
{
    return percent < kZoomMax ? percent + 10 : kZoomMax;
}

int ZoomOutStep(int percent)
{
    return percent > kZoomMin ? percent - 10 : kZoomMin;
}

TPageZooms TPageZooms::Read(const std::string &)
{
    return TPageZooms();
}

int TPageZooms::PercentFor(const std::string &address) const
{
    const auto found = m_percents.find(address);
    return found == m_percents.end() ? kZoomNormal : found->second;
}

void TPageZooms::Set(const std::string &address, int percent)
{
    if (percent == kZoomNormal)
        m_percents.erase(address);
    else
        m_percents[address] = percent;
}

void TPageZooms::Write(const std::string &) const
{
}
