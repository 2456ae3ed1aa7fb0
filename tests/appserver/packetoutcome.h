#pragma once
// What a provider read gave, for comparing two ways of writing its packet: the packet's
// bytes, or "fallo: " and the first line of its failure.
#include "rtl/exceptions.h"

#include <QByteArray>
#include <string>

template <typename F>
std::string PacketOutcome(F&& Read) {
    try {
        return Read().toStdString();
    } catch (const rtl::Exception& e) {
        return "fallo: " + e.Message().section(u'\n', 0, 0).toStdString();
    }
}
