// Synthetic Quake 2 map generator for the benchmark.
//
// The same options always give the same bytes, on every compiler and standard library:
// the random numbers come from our own splitmix64 rather than <random>'s distributions,
// so the checksums that bench/run prints for the tool's output stay comparable.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#endif

namespace {

class Rng {
public:
    explicit Rng(std::uint64_t seed) : state_(seed) {}

    std::uint64_t Next()
    {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }

    // Multiply-shift instead of modulo: no bias worth caring about for small n.
    std::uint32_t Below(std::uint32_t n) { return static_cast<std::uint32_t>(((Next() >> 32) * n) >> 32); }

    int Range(int lo, int hi) { return lo + static_cast<int>(Below(static_cast<std::uint32_t>(hi - lo + 1))); }

    bool Percent(unsigned p) { return Below(100) < p; }

    template <class T, std::size_t N>
    const T& Pick(const T (&items)[N])
    {
        return items[Below(static_cast<std::uint32_t>(N))];
    }

private:
    std::uint64_t state_;
};

// Buffers output in large blocks; a map of hundreds of megabytes must take seconds, not minutes.
class Writer {
public:
    Writer(std::FILE* file, bool crlf) : file_(file), crlf_(crlf), buf_(kCapacity) {}

    void Put(const char* s, std::size_t n)
    {
        if (n > kCapacity - used_) {
            Flush();
            if (n > kCapacity) {
                WriteRaw(s, n);
                return;
            }
        }
        std::memcpy(buf_.data() + used_, s, n);
        used_ += n;
    }

    void Put(const char* s) { Put(s, std::strlen(s)); }
    void Put(const std::string& s) { Put(s.data(), s.size()); }
    void Char(char c) { Put(&c, 1); }

    void Int(long long v)
    {
        char tmp[24];
        char* end = tmp + sizeof tmp;
        char* p = end;
        unsigned long long u = v < 0 ? 0ull - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v);
        do {
            *--p = static_cast<char>('0' + u % 10);
            u /= 10;
        } while (u != 0);
        if (v < 0)
            *--p = '-';
        Put(p, static_cast<std::size_t>(end - p));
    }

    void Eol()
    {
        if (crlf_)
            Put("\r\n", 2);
        else
            Put("\n", 1);
    }

    void Line(const char* s)
    {
        Put(s);
        Eol();
    }

    void Flush()
    {
        WriteRaw(buf_.data(), used_);
        used_ = 0;
    }

    std::uint64_t Written() const { return written_ + used_; }
    bool Failed() const { return failed_; }

private:
    static constexpr std::size_t kCapacity = std::size_t(4) << 20;

    void WriteRaw(const char* s, std::size_t n)
    {
        if (n == 0 || failed_)
            return;
        if (std::fwrite(s, 1, n, file_) != n)
            failed_ = true;
        written_ += n;
    }

    std::FILE* file_;
    bool crlf_;
    std::vector<char> buf_;
    std::size_t used_ = 0;
    std::uint64_t written_ = 0;
    bool failed_ = false;
};

// ---- Map content ----------------------------------------------------------------------
// Values never contain the words the tool ranks lines by (the marker, "classname",
// "origin") except in their own key lines, so every record's line order is well defined.

const char* const kWallTextures[] = {
    "e1u1/floor1_3", "e1u1/wbrick1_5", "e1u1/metal1_1",  "e1u1/grnx2_3",  "e1u2/ggrat4_2", "e1u3/color1_3",
    "e2u1/btactmach", "e2u2/wslt1_5",  "e2u3/dmetal4_1", "e3u1/metal2_2", "e3u2/rrock1_3", "e1u1/basemap",
};
const char* const kTriggerTextures[] = {"e1u1/trigger", "e1u1/clip"};

const char* const kMarkerValues[] = {
    "1", "0", "spawn", "boss arena", "door group", "wave", "secret area", "checkpoint", "keep & log <all>",
};

const char* const kMessages[] = {
    "You need the blue key", "This door is opened elsewhere", "Secret area!", "Press <use> & run",
    "The hatch is jammed", "Reactor core overload", "Find the data CD",
};

const char* const kItems[] = {"ammo_bullets", "ammo_shells", "item_health", "key_blue_key", "weapon_machinegun"};

enum KeyBits : unsigned {
    kOrigin = 1u << 0,
    kAngle = 1u << 1,
    kSpawnflags = 1u << 2,
    kTargetname = 1u << 3,
    kTarget = 1u << 4,
    kLight = 1u << 5,
    kColor = 1u << 6,
    kStyle = 1u << 7,
    kNoise = 1u << 8,
    kWait = 1u << 9,
    kSpeed = 1u << 10,
    kLip = 1u << 11,
    kSounds = 1u << 12,
    kDmg = 1u << 13,
    kMessage = 1u << 14,
    kHealth = 1u << 15,
    kItem = 1u << 16,
    kDelay = 1u << 17,
    kMass = 1u << 18,
};

struct EntityKind {
    const char* classname;
    bool brush;
    unsigned keys;  // KeyBits this kind may carry
};

const EntityKind kPointKinds[] = {
    {"light", false, kOrigin | kLight | kColor | kStyle | kTargetname},
    {"light", false, kOrigin | kLight | kColor | kSpawnflags},
    {"info_player_start", false, kOrigin | kAngle},
    {"info_player_deathmatch", false, kOrigin | kAngle},
    {"item_health", false, kOrigin | kSpawnflags | kTarget},
    {"weapon_shotgun", false, kOrigin | kSpawnflags},
    {"ammo_shells", false, kOrigin | kSpawnflags | kTargetname},
    {"monster_soldier", false, kOrigin | kAngle | kSpawnflags | kTargetname | kTarget | kItem},
    {"monster_gunner", false, kOrigin | kAngle | kSpawnflags | kTargetname},
    {"monster_infantry", false, kOrigin | kAngle | kSpawnflags | kTarget},
    {"target_speaker", false, kOrigin | kNoise | kSpawnflags | kTargetname},
    {"path_corner", false, kOrigin | kTargetname | kTarget | kWait},
    {"info_notnull", false, kOrigin | kTargetname},
    {"misc_teleporter_dest", false, kOrigin | kAngle | kTargetname},
    {"target_relay", false, kOrigin | kTargetname | kTarget | kDelay | kMessage},
};

const EntityKind kBrushKinds[] = {
    {"func_door", true, kAngle | kSpeed | kWait | kLip | kSounds | kTargetname | kSpawnflags | kDmg | kMessage},
    {"func_button", true, kAngle | kTarget | kWait | kLip | kSounds},
    {"func_plat", true, kTargetname | kSpeed | kLip | kSounds},
    {"func_wall", true, kSpawnflags | kTargetname},
    {"func_train", true, kTarget | kSpeed | kDmg | kSpawnflags | kTargetname},
    {"func_rotating", true, kOrigin | kSpeed | kSpawnflags | kDmg},
    {"func_explosive", true, kHealth | kMass | kDmg | kTargetname | kTarget},
    {"trigger_multiple", true, kTarget | kWait | kDelay | kMessage | kSpawnflags},
    {"trigger_once", true, kTarget | kMessage | kTargetname},
    {"func_areaportal", true, kTargetname},
};

const char* const kFiller = "the quick brown fox jumps over the lazy dog ";

std::string KeyLine(const char* key, const std::string& value)
{
    std::string s;
    s.reserve(std::strlen(key) + value.size() + 6);
    s += '"';
    s += key;
    s += "\" \"";
    s += value;
    s += '"';
    return s;
}

std::string Triple(int x, int y, int z)
{
    return std::to_string(x) + ' ' + std::to_string(y) + ' ' + std::to_string(z);
}

std::string TargetName(Rng& rng) { return "t" + std::to_string(rng.Range(1, 9999)); }

class MapGenerator {
public:
    MapGenerator(Writer& out, std::uint64_t seed) : out_(out), rng_(seed) {}

    // Where the worldspawn of a --worldspawn-share map holds its marker line.
    enum class Marker { kTop, kLast, kNone };

    // share 0: an unmarked worldspawn of a few thousand brushes. Otherwise the worldspawn
    // gets brushes until it holds about share percent of size, marked as `marker` says.
    void Map(std::uint64_t size, unsigned share, Marker marker = Marker::kTop)
    {
        if (share == 0) {
            // A few thousand worldspawn brushes at full size; fewer for small maps so that
            // --size stays meaningful there.
            std::uint64_t brushes = size / 50000;
            if (brushes < 1)
                brushes = 1;
            if (brushes > 4000)
                brushes = 4000;
            Worldspawn(static_cast<int>(brushes));
        } else {
            LargeWorldspawn(size / 100 * share + size % 100 * share / 100, marker);
        }
        while (out_.Written() < size && !out_.Failed())
            Entity(rng_.Percent(50));
    }

    void Nested(std::uint64_t depth)
    {
        out_.Line("// one entity inside deeply nested blocks");
        for (std::uint64_t i = 0; i < depth; ++i)
            out_.Line("{");
        out_.Line("\"classname\" \"info_notnull\"");
        out_.Line("\"kestrove\" \"deep\"");
        out_.Line("\"origin\" \"8 -16 24\"");
        out_.Line("\"targetname\" \"t1\"");
        for (std::uint64_t i = 0; i < depth; ++i)
            out_.Line("}");
    }

    void LongLine(std::uint64_t bytes, bool marked)
    {
        Worldspawn(8);
        Comment("entity", entityNo_);
        out_.Line("{");
        out_.Line("\"classname\" \"target_speaker\"");
        if (marked)
            out_.Line("\"kestrove\" \"long line\"");
        out_.Line("\"origin\" \"-128 256 64\"");
        static const char kHead[] = "\"message\" \"";
        out_.Put(kHead);
        Filler(bytes - (sizeof kHead - 1) - 1);
        out_.Char('"');
        out_.Eol();
        out_.Line("\"noise\" \"world/amb10.wav\"");
        out_.Line("}");
    }

    static constexpr std::uint64_t kMinLongLine = 16;

private:
    void Comment(const char* what, int& counter)
    {
        out_.Put("// ");
        out_.Put(what);
        out_.Char(' ');
        out_.Int(counter++);
        out_.Eol();
    }

    void Worldspawn(int brushes)
    {
        WorldspawnKeys(false);
        for (int i = 0; i < brushes; ++i)
            WorldBrush();
        out_.Line("}");
    }

    // Brushes until the block, from its "{" line to its "}" line, holds about `bytes`;
    // the marker line among its keys, as its last line, or none.
    void LargeWorldspawn(std::uint64_t bytes, Marker marker)
    {
        WorldspawnKeys(marker == Marker::kTop);
        const std::uint64_t start = blockStart_;
        while (out_.Written() - start < bytes && !out_.Failed())
            WorldBrush();
        if (marker == Marker::kLast)
            out_.Line("\"kestrove\" \"world\"");
        out_.Line("}");
    }

    void WorldspawnKeys(bool marked)
    {
        Comment("entity", entityNo_);
        blockStart_ = out_.Written();
        out_.Line("{");
        out_.Line("\"classname\" \"worldspawn\"");
        if (marked)
            out_.Line("\"kestrove\" \"world\"");
        out_.Line("\"message\" \"Synthetic benchmark base\"");
        out_.Line("\"sky\" \"unit1_\"");
        out_.Line("\"sounds\" \"5\"");
        out_.Line("\"nextmap\" \"base2\"");
        brushNo_ = 0;
    }

    void WorldBrush()
    {
        int x = rng_.Range(-256, 255) * 16;
        int y = rng_.Range(-256, 255) * 16;
        int z = rng_.Range(-64, 63) * 16;
        int dx = rng_.Range(1, 32) * 8;
        int dy = rng_.Range(1, 32) * 8;
        int dz = rng_.Range(1, 16) * 8;
        Brush(x, y, z, dx, dy, dz, false);
    }

    void Entity(bool marked)
    {
        bool brush = rng_.Percent(45);
        const EntityKind& kind = brush ? rng_.Pick(kBrushKinds) : rng_.Pick(kPointKinds);
        int cx = rng_.Range(-3800, 3800);
        int cy = rng_.Range(-3800, 3800);
        int cz = rng_.Range(-900, 900);

        keys_.clear();
        keys_.push_back(KeyLine("classname", kind.classname));
        AddKeys(kind, cx, cy, cz);
        // Editors mostly write classname first, but not always; and the marker can stand
        // anywhere, so the tool's line ordering always has work to do.
        if (rng_.Percent(30)) {
            for (std::size_t i = keys_.size() - 1; i > 0; --i)
                std::swap(keys_[i], keys_[rng_.Below(static_cast<std::uint32_t>(i + 1))]);
        }
        if (marked) {
            std::string value;
            if (!rng_.Percent(40)) {
                value = rng_.Pick(kMarkerValues);
                if (rng_.Percent(50)) {
                    value += ' ';
                    value += std::to_string(rng_.Range(1, 99));
                }
            }
            std::size_t at = rng_.Below(static_cast<std::uint32_t>(keys_.size() + 1));
            keys_.insert(keys_.begin() + static_cast<std::ptrdiff_t>(at), KeyLine("kestrove", value));
        }

        Comment("entity", entityNo_);
        out_.Line("{");
        for (const std::string& k : keys_) {
            out_.Put(k);
            out_.Eol();
        }
        if (kind.brush) {
            bool trigger = kind.classname[0] == 't';
            int n = rng_.Range(1, 4);
            brushNo_ = 0;
            for (int i = 0; i < n; ++i) {
                int x = (cx & ~7) + rng_.Range(-4, 4) * 16;
                int y = (cy & ~7) + rng_.Range(-4, 4) * 16;
                int z = (cz & ~7) + rng_.Range(-2, 2) * 16;
                int dx = rng_.Range(1, 16) * 8;
                int dy = rng_.Range(1, 16) * 8;
                int dz = rng_.Range(1, 16) * 8;
                Brush(x, y, z, dx, dy, dz, trigger);
            }
        }
        out_.Line("}");
    }

    void AddKeys(const EntityKind& kind, int cx, int cy, int cz)
    {
        Rng& r = rng_;
        unsigned k = kind.keys;
        if (k & kOrigin)
            keys_.push_back(KeyLine("origin", Triple(cx, cy, cz)));
        if ((k & kAngle) && r.Percent(80)) {
            static const int angles[] = {0, 45, 90, 135, 180, 225, 270, 315, -1, -2};
            keys_.push_back(KeyLine("angle", std::to_string(r.Pick(angles))));
        }
        if ((k & kSpawnflags) && r.Percent(60)) {
            static const int flags[] = {1, 2, 4, 8, 16, 256, 768, 1792, 2048};
            keys_.push_back(KeyLine("spawnflags", std::to_string(r.Pick(flags))));
        }
        if ((k & kTargetname) && r.Percent(60))
            keys_.push_back(KeyLine("targetname", TargetName(r)));
        if ((k & kTarget) && r.Percent(70))
            keys_.push_back(KeyLine("target", TargetName(r)));
        if (k & kLight)
            keys_.push_back(KeyLine("light", std::to_string(r.Range(4, 24) * 25)));
        if ((k & kColor) && r.Percent(40)) {
            static const char* const colors[] = {"1.000000 0.850000 0.600000", "0.5 0.5 1", "1 0.2 0.2", "1 1 1"};
            keys_.push_back(KeyLine("_color", r.Pick(colors)));
        }
        if ((k & kStyle) && r.Percent(20))
            keys_.push_back(KeyLine("style", std::to_string(r.Range(1, 11))));
        if (k & kNoise)
            keys_.push_back(KeyLine("noise", "world/amb" + std::to_string(r.Range(1, 22)) + ".wav"));
        if ((k & kWait) && r.Percent(70)) {
            static const char* const waits[] = {"-1", "0.5", "1", "2", "4"};
            keys_.push_back(KeyLine("wait", r.Pick(waits)));
        }
        if ((k & kSpeed) && r.Percent(70))
            keys_.push_back(KeyLine("speed", std::to_string(r.Range(2, 16) * 25)));
        if ((k & kLip) && r.Percent(50))
            keys_.push_back(KeyLine("lip", std::to_string(r.Range(0, 16) * 2)));
        if ((k & kSounds) && r.Percent(40))
            keys_.push_back(KeyLine("sounds", std::to_string(r.Range(1, 4))));
        if ((k & kDmg) && r.Percent(40))
            keys_.push_back(KeyLine("dmg", std::to_string(r.Range(1, 20) * 5)));
        if ((k & kMessage) && r.Percent(30))
            keys_.push_back(KeyLine("message", r.Pick(kMessages)));
        if (k & kHealth)
            keys_.push_back(KeyLine("health", std::to_string(r.Range(1, 40) * 10)));
        if ((k & kItem) && r.Percent(30))
            keys_.push_back(KeyLine("item", r.Pick(kItems)));
        if ((k & kDelay) && r.Percent(50))
            keys_.push_back(KeyLine("delay", std::to_string(r.Range(1, 9)) + ".5"));
        if ((k & kMass) && r.Percent(50))
            keys_.push_back(KeyLine("mass", std::to_string(r.Range(1, 8) * 100)));
    }

    // Writes a coordinate; fractional brushes give their z values a ".5" the tool must cope with.
    void Coord(int v, bool half)
    {
        out_.Int(v);
        if (half)
            out_.Put(".5", 2);
    }

    void Point(int x, int y, int z, bool halfZ)
    {
        out_.Put("( ", 2);
        out_.Int(x);
        out_.Char(' ');
        out_.Int(y);
        out_.Char(' ');
        Coord(z, halfZ);
        out_.Put(" ) ", 3);
    }

    void Plane(const int (&p)[9], bool halfZ, const char* texture)
    {
        Point(p[0], p[1], p[2], halfZ);
        Point(p[3], p[4], p[5], halfZ);
        Point(p[6], p[7], p[8], halfZ);
        out_.Put(texture);
        if (rng_.Percent(80)) {
            out_.Put(" 0 0 0 1 1 0 0 0", 16);
        } else {
            out_.Char(' ');
            out_.Int(rng_.Range(-4, 4) * 16);
            out_.Char(' ');
            out_.Int(rng_.Range(-4, 4) * 16);
            out_.Put(rng_.Percent(50) ? " 90 0.5 0.5 0 " : " 0 1 1 0 ");
            out_.Int(rng_.Percent(80) ? 0 : 1);
            out_.Put(" 0", 2);
        }
        out_.Eol();
    }

    // An axis-aligned box as the six planes an editor writes for it.
    void Brush(int x0, int y0, int z0, int dx, int dy, int dz, bool trigger)
    {
        int x1 = x0 + dx, y1 = y0 + dy, z1 = z0 + dz;
        bool half = rng_.Percent(2);
        const char* texture = trigger ? rng_.Pick(kTriggerTextures) : rng_.Pick(kWallTextures);
        const int planes[6][9] = {
            {x0, y0, z0, x0, y0 + 1, z0, x0, y0, z0 + 1}, {x0, y0, z0, x0, y0, z0 + 1, x0 + 1, y0, z0},
            {x0, y0, z0, x0 + 1, y0, z0, x0, y0 + 1, z0}, {x1, y1, z1, x1, y1 + 1, z1, x1 + 1, y1, z1},
            {x1, y1, z1, x1 + 1, y1, z1, x1, y1, z1 + 1}, {x1, y1, z1, x1, y1, z1 + 1, x1, y1 + 1, z1},
        };
        Comment("brush", brushNo_);
        out_.Line("{");
        for (const auto& p : planes)
            Plane(p, half, texture);
        out_.Line("}");
    }

    void Filler(std::uint64_t n)
    {
        // Whole periods of the phrase per chunk keep the text seamless across chunks.
        const std::size_t period = std::strlen(kFiller);
        std::string chunk;
        while (chunk.size() + period <= (std::size_t(1) << 16))
            chunk += kFiller;
        while (n >= chunk.size()) {
            out_.Put(chunk);
            n -= chunk.size();
        }
        out_.Put(chunk.data(), static_cast<std::size_t>(n));
    }

    Writer& out_;
    Rng rng_;
    std::vector<std::string> keys_;
    int entityNo_ = 0;
    int brushNo_ = 0;
    std::uint64_t blockStart_ = 0;
};

void Usage(std::FILE* to)
{
    std::fputs(
        "usage: kestrove_mapgen [--size BYTES] [--worldspawn-share PERCENT [--worldspawn-marker WHERE]]\n"
        "                       [--crlf] [--seed N] [--out FILE]\n"
        "       kestrove_mapgen --nested N [--crlf] [--out FILE]\n"
        "       kestrove_mapgen --long-line BYTES [--marked] [--crlf] [--out FILE]\n"
        "\n"
        "Writes a synthetic Quake 2 map; the same options always give the same bytes.\n"
        "  --size BYTES       worldspawn, then point and brush entities (about half of them\n"
        "                     marked) until at least BYTES are written (default 1M)\n"
        "  --worldspawn-marker top|last|none\n"
        "                     with --worldspawn-share: the worldspawn's marker line stands\n"
        "                     among its keys (the default), as its last line, or nowhere\n"
        "  --worldspawn-share PERCENT\n"
        "                     with --size: the worldspawn is marked and gets brushes until\n"
        "                     it holds about PERCENT (1 to 99) of BYTES, from its \"{\" line\n"
        "                     to its \"}\" line\n"
        "  --nested N         N nested \"{\" blocks around a marked entity's lines, then N \"}\"\n"
        "  --long-line BYTES  a small map holding one line of BYTES bytes (line end not\n"
        "                     counted, at least 16) inside an unmarked entity\n"
        "  --marked           with --long-line: the entity holding the long line is marked\n"
        "  --crlf             end lines with CR LF instead of LF\n"
        "  --seed N           another fixed seed for the random content\n"
        "  --out FILE         write to FILE instead of standard output\n"
        "BYTES and N are decimal and may end in K, M or G (times 1024, 1024^2, 1024^3).\n",
        to);
}

bool ParseCount(const char* s, std::uint64_t& value)
{
    if (*s < '0' || *s > '9')
        return false;
    std::uint64_t v = 0;
    for (; *s >= '0' && *s <= '9'; ++s) {
        if (v > (UINT64_MAX - 9) / 10)
            return false;
        v = v * 10 + static_cast<std::uint64_t>(*s - '0');
    }
    int shift = 0;
    switch (*s) {
    case '\0': break;
    case 'k': case 'K': shift = 10; break;
    case 'm': case 'M': shift = 20; break;
    case 'g': case 'G': shift = 30; break;
    default: return false;
    }
    if (*s != '\0' && *++s != '\0')
        return false;
    if (shift != 0 && v > (UINT64_MAX >> shift))
        return false;
    value = v << shift;
    return true;
}

int Fail(const char* message, const char* arg)
{
    std::fprintf(stderr, "kestrove_mapgen: %s%s%s\n\n", message, arg ? ": " : "", arg ? arg : "");
    Usage(stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    enum class Mode { kMap, kNested, kLongLine } mode = Mode::kMap;
    std::uint64_t size = std::uint64_t(1) << 20;
    std::uint64_t count = 0;
    std::uint64_t seed = 0x4B45535452304B45ull;
    std::uint64_t share = 0;
    bool crlf = false, marked = false, sizeGiven = false, seedGiven = false, shareGiven = false;
    bool markerGiven = false;
    MapGenerator::Marker marker = MapGenerator::Marker::kTop;
    const char* outName = nullptr;

    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        bool takesValue = !std::strcmp(a, "--size") || !std::strcmp(a, "--nested") ||
                          !std::strcmp(a, "--long-line") || !std::strcmp(a, "--seed") || !std::strcmp(a, "--out") ||
                          !std::strcmp(a, "--worldspawn-share") || !std::strcmp(a, "--worldspawn-marker");
        if (!std::strcmp(a, "--help") || !std::strcmp(a, "-h")) {
            Usage(stdout);
            return 0;
        }
        if (!std::strcmp(a, "--crlf")) {
            crlf = true;
            continue;
        }
        if (!std::strcmp(a, "--marked")) {
            marked = true;
            continue;
        }
        if (!takesValue)
            return Fail("unknown argument", a);
        if (i + 1 >= argc)
            return Fail("missing value after", a);
        const char* v = argv[++i];
        if (!std::strcmp(a, "--out")) {
            outName = v;
            continue;
        }
        if (!std::strcmp(a, "--worldspawn-marker")) {
            if (!std::strcmp(v, "top"))
                marker = MapGenerator::Marker::kTop;
            else if (!std::strcmp(v, "last"))
                marker = MapGenerator::Marker::kLast;
            else if (!std::strcmp(v, "none"))
                marker = MapGenerator::Marker::kNone;
            else
                return Fail("--worldspawn-marker needs top, last or none", v);
            markerGiven = true;
            continue;
        }
        std::uint64_t n = 0;
        if (!ParseCount(v, n))
            return Fail("not a count", v);
        if (!std::strcmp(a, "--size")) {
            size = n;
            sizeGiven = true;
        } else if (!std::strcmp(a, "--worldspawn-share")) {
            if (n < 1 || n > 99)
                return Fail("--worldspawn-share needs a percentage from 1 to 99", v);
            share = n;
            shareGiven = true;
        } else if (!std::strcmp(a, "--seed")) {
            seed = n;
            seedGiven = true;
        } else {
            Mode m = !std::strcmp(a, "--nested") ? Mode::kNested : Mode::kLongLine;
            if (mode != Mode::kMap && mode != m)
                return Fail("--nested and --long-line exclude each other", nullptr);
            mode = m;
            count = n;
        }
    }
    if (mode != Mode::kMap && (sizeGiven || seedGiven || shareGiven))
        return Fail("--size, --seed and --worldspawn-share only apply to the ordinary map", nullptr);
    if (markerGiven && !shareGiven)
        return Fail("--worldspawn-marker needs --worldspawn-share", nullptr);
    if (marked && mode != Mode::kLongLine)
        return Fail("--marked needs --long-line", nullptr);
    if (mode == Mode::kNested && count == 0)
        return Fail("--nested needs at least 1", nullptr);
    if (mode == Mode::kLongLine && count < MapGenerator::kMinLongLine)
        return Fail("--long-line needs at least 16 bytes", nullptr);

    std::FILE* file = stdout;
    if (outName) {
        file = std::fopen(outName, "wb");
        if (!file) {
            std::fprintf(stderr, "kestrove_mapgen: cannot create %s\n", outName);
            return 1;
        }
    } else {
#if defined(_WIN32)
        // Otherwise the C runtime would turn every LF into CR LF behind our back.
        _setmode(_fileno(stdout), _O_BINARY);
#endif
    }

    Writer out(file, crlf);
    MapGenerator gen(out, seed);
    switch (mode) {
    case Mode::kMap: gen.Map(size, static_cast<unsigned>(share), marker); break;
    case Mode::kNested: gen.Nested(count); break;
    case Mode::kLongLine: gen.LongLine(count, marked); break;
    }
    out.Flush();
    bool ok = !out.Failed() && std::fflush(file) == 0;
    if (outName && std::fclose(file) != 0)
        ok = false;
    if (!ok) {
        std::fprintf(stderr, "kestrove_mapgen: write failed%s%s\n", outName ? " on " : "", outName ? outName : "");
        return 1;
    }
    return 0;
}
