#pragma once

// Network definition files written byte by byte, for loaders that must refuse what a writer of
// ours never produces. The file is a multidrop document on a closed device with two controls
// (addresses 3 and 5), one value each, and a map entry for each; every knob of Craft bends one
// field away from that.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace netfilecraft {

using Bytes = std::vector<std::uint8_t>;

// Object references as the framework's archive writes them, with its one counter.
class Writer {
public:
    void U8(std::uint8_t v) { bytes.push_back(v); }
    void U16(std::uint16_t v)
    {
        U8(static_cast<std::uint8_t>(v));
        U8(static_cast<std::uint8_t>(v >> 8));
    }
    void U32(std::uint32_t v)
    {
        U16(static_cast<std::uint16_t>(v));
        U16(static_cast<std::uint16_t>(v >> 16));
    }
    void Str(const std::string& s)
    {
        U8(static_cast<std::uint8_t>(s.size()));
        bytes.insert(bytes.end(), s.begin(), s.end());
    }
    // COUNT: a WORD, or 0xFFFF and a DWORD.
    void Count(std::uint32_t n)
    {
        if (n < 0xFFFF) {
            U16(static_cast<std::uint16_t>(n));
        } else {
            U16(0xFFFF);
            U32(n);
        }
    }
    // A new object of the class: its record the first time, its tag after. The object's number.
    std::uint32_t Object(const std::string& name, std::uint16_t schema)
    {
        auto it = m_classes.find(name);
        if (it != m_classes.end()) {
            U16(static_cast<std::uint16_t>(0x8000 | it->second));
        } else {
            U16(0xFFFF);
            U16(schema);
            U16(static_cast<std::uint16_t>(name.size()));
            bytes.insert(bytes.end(), name.begin(), name.end());
            m_classes[name] = m_next++;
        }
        return m_next++;
    }
    void Ref(std::uint32_t number) { U16(static_cast<std::uint16_t>(number)); }
    std::uint32_t Next() const { return m_next; }

    Bytes bytes;

private:
    std::map<std::string, std::uint32_t> m_classes;
    std::uint32_t m_next = 1;
};

struct Craft {
    std::string controlClass = "QBControl";
    std::uint16_t controlSchema = 2;
    std::uint8_t window = 1;
    std::uint8_t secondAddress = 5;
    std::uint32_t controlCount = 2; // as written; only two controls follow
    std::uint32_t connectionCount = 2;
    std::uint16_t valueCount = 1; // per control, as written; one value follows
    std::uint32_t entryCount = 2;
    std::uint16_t factory = 20; // modifiable int
    bool secondListsFirstValue = false;
    std::string secondAlias = "FAN[5]";
    enum class Target { Own, FirstControl, Outside, TableManager, Unused } secondEntryControl = Target::Own;
    bool deviceRefersToBox = false;
    bool secondManagerRefUnused = false;
    bool valueOnOtherConnection = false;
    std::uint16_t firstMode = 1; // running; 2 stopped, 0 aborted
};

inline Bytes Write(const Craft& c = {})
{
    Writer w;
    const std::uint32_t box = w.Object("CServerMsgBox", 2);
    w.U8(1);  // multidrop
    w.U32(0); // no dial-up
    const std::uint32_t device = w.Object("WinCommDev", 3);
    w.U32(0); // no open port
    w.Object("QBMultidropNetwork", 1);
    w.Ref(c.deviceRefersToBox ? box : device);
    w.Ref(box);
    w.Count(c.controlCount);

    std::uint32_t controls[2] = {};
    std::uint32_t connections[2] = {};
    std::uint32_t managers[2] = {};
    std::uint32_t net = 0;
    auto connectionPart = [&](std::uint8_t address) {
        w.U32(1500);
        w.U8(1);
        w.U16(256);
        if (net) {
            w.Ref(net);
        } else {
            net = w.Object("MultidropNet", 2);
            w.Ref(device);
            w.Count(c.connectionCount);
            w.Ref(connections[0]);
            connections[1] = w.Object("MultidropConnection", 1);
            // The second connection is written here, in full, inside the first one's manager.
            w.U32(1500);
            w.U8(1);
            w.U16(256);
            w.Ref(net);
            w.U16(1);
            w.U8(c.window);
            w.U8(c.secondAddress);
        }
        w.U16(c.firstMode);
        w.U8(c.window);
        w.U8(address);
    };
    auto value = [&](std::uint32_t id, std::uint32_t connection, std::uint32_t manager, bool body) {
        w.U8(0);
        w.U16(c.factory);
        w.U32(id);
        if (!body || c.factory == 13 || c.factory == 28)
            return;
        w.Str("Pump.Speed.Setpoint");
        w.U32(0x100 + id);
        w.U8(2);
        w.Ref(connection);
        w.Ref(manager);
        w.U32(5000);
        w.U32(0);
    };

    // First control: its connection is written in full and brings the manager and the second one.
    controls[0] = w.Object(c.controlClass, c.controlSchema);
    connections[0] = w.Object("MultidropConnection", 1);
    connectionPart(3);
    managers[0] = w.Object("ValueTableMgr", 1);
    w.Ref(connections[0]);
    w.U16(10);
    w.Ref(connections[0]);
    w.Ref(connections[0]);
    w.Ref(managers[0]);
    w.U16(c.valueCount);
    value(1, c.valueOnOtherConnection ? connections[1] : connections[0], managers[0], true);

    controls[1] = w.Object(c.controlClass, c.controlSchema);
    w.Ref(connections[1]);
    managers[1] = w.Object("ValueTableMgr", 1);
    w.Ref(connections[1]);
    w.U16(10);
    w.Ref(connections[1]);
    w.Ref(connections[1]);
    w.Ref(c.secondManagerRefUnused ? 0x70 : managers[1]);
    w.U16(c.valueCount);
    if (c.secondListsFirstValue)
        value(1, connections[1], managers[1], false);
    else
        value(2, connections[1], managers[1], true);
    w.Ref(net);

    const std::uint32_t map = w.Object("CNetworkMap", 3);
    w.U32(1500);
    w.U32(1);
    w.Count(c.entryCount);
    w.Str("PUMP[3]");
    w.Object("CControlProperties", 1);
    w.Ref(map);
    w.Ref(controls[0]);
    w.Str("PUMP[3]");
    w.Str("APP1");
    w.Str(c.secondAlias);
    w.Object("CControlProperties", 1);
    w.Ref(map);
    switch (c.secondEntryControl) {
    case Craft::Target::Own: w.Ref(controls[1]); break;
    case Craft::Target::FirstControl: w.Ref(controls[0]); break;
    case Craft::Target::TableManager: w.Ref(managers[1]); break;
    case Craft::Target::Unused: w.Ref(0x70); break;
    case Craft::Target::Outside: {
        // A control of its own, on the first connection, that no network lists.
        w.Object(c.controlClass, c.controlSchema);
        w.Ref(connections[0]);
        const std::uint32_t manager = w.Object("ValueTableMgr", 1);
        w.Ref(connections[0]);
        w.U16(10);
        w.Ref(connections[0]); // program memory
        w.Ref(connections[0]); // value set
        w.Ref(manager);
        w.U16(0);
        break;
    }
    }
    w.Str("FAN[5]");
    w.Str("APP1");
    return w.bytes;
}

} // namespace netfilecraft
