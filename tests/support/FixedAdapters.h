#pragma once

#include "NetworkFunctions.h"

// A machine with one wired adapter, up, with the MAC a test gives it; install
// it with NetworkFunctions::setInstance. (Header only: the rig itself does not
// link the network layer.)
class FixedAdapters : public NetworkFunctions
{
public:
    QString mac;
    QList<NetworkAdapter> adapters() const override
    {
        NetworkAdapter a;
        a.name = QStringLiteral("eth9");
        a.index = 9;
        a.mac = mac;
        a.physical = true;
        a.linkUp = true;
        a.hardwareType = 1;
        return {a};
    }
};
