/*
 * Checks how a desktop colour-scheme value is turned into a dark preference, and that the
 * conversion leaks no GVariant reference. The same number is fed in three shapes: the bare or
 * boxed value, a method reply and a change signal. TrackedScheme supplies the number and notes
 * when GLib lets go of its storage, so the flag is read after the owning pointer has left its
 * scope.
 */
#include "shell/gtk/theme.hpp"

#include <gtest/gtest.h>

#include <optional>

#include "shell/gtk/gobject_ptr.hpp"

namespace zelqa::shell {
namespace {

// A colour-scheme value whose storage reports when it is freed, so a leaked reference shows.
struct TrackedScheme {
    // The variant points at this member instead of copying it, and the callback gets the object's
    // address, so the object must stay in place until the variant is gone.
    guint32 scheme;
    bool freed = false;

    GVariant* make() {
        return g_variant_new_from_data(
            G_VARIANT_TYPE_UINT32, &scheme, sizeof scheme, TRUE,
            [](gpointer self) { static_cast<TrackedScheme*>(self)->freed = true; }, this);
    }
};

// Boxes the value depth times and returns it untouched for 0. A new variant is floating and the
// box takes it over, so the caller owns just the outermost one.
GVariant* wrap(GVariant* value, int depth) {
    for (int i = 0; i < depth; ++i) value = g_variant_new_variant(value);
    return value;
}

TEST(Theme, PortalValuesAndTheReferencesTheyHold) {
    struct Case {
        guint32 scheme;
        int depth; // variants around the number
        std::optional<bool> dark;
    };
    // 1 means dark, while 0 and 2 do not. Extra boxes must not change the answer.
    const Case cases[] = {
        {1, 0, true}, {0, 0, false}, {2, 0, false}, {1, 1, true}, {1, 3, true}, {2, 2, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "scheme " << c.scheme << " depth " << c.depth);
        TrackedScheme value{c.scheme};
        {
            GlibPtr<GVariant> wrapped = own_variant(wrap(value.make(), c.depth));
            EXPECT_EQ(prefers_dark(wrapped.get()), c.dark);
        }
        EXPECT_TRUE(value.freed);

        TrackedScheme replied{c.scheme};
        {
            // The "v" format adds a box of its own, so depth 0 already arrives with one box inside
            // the tuple.
            GlibPtr<GVariant> reply =
                own_variant(g_variant_new("(v)", wrap(replied.make(), c.depth)));
            EXPECT_EQ(prefers_dark_from_reply(reply.get()), c.dark);
        }
        EXPECT_TRUE(replied.freed);

        TrackedScheme changed{c.scheme};
        {
            GlibPtr<GVariant> signal =
                own_variant(g_variant_new("(ssv)", "org.freedesktop.appearance", "color-scheme",
                                          wrap(changed.make(), c.depth)));
            EXPECT_EQ(prefers_dark_from_change(signal.get()), c.dark);
        }
        EXPECT_TRUE(changed.freed);
    }
}

TEST(Theme, OtherValuesAndSettingsChangeNothing) {
    GlibPtr<GVariant> text = own_variant(g_variant_new_variant(g_variant_new_string("dark")));
    EXPECT_EQ(prefers_dark(text.get()), std::nullopt);
    EXPECT_EQ(prefers_dark(nullptr), std::nullopt);

    TrackedScheme other{1};
    {
        // The value is 1, which would read as dark, so nothing but the key can be the reason for
        // the empty answer. The signal after it has the right key and the wrong namespace.
        GlibPtr<GVariant> signal = own_variant(
            g_variant_new("(ssv)", "org.freedesktop.appearance", "accent-color", other.make()));
        EXPECT_EQ(prefers_dark_from_change(signal.get()), std::nullopt);
        GlibPtr<GVariant> foreign = own_variant(g_variant_new(
            "(ssv)", "org.gnome.desktop.interface", "color-scheme", g_variant_new_uint32(1)));
        EXPECT_EQ(prefers_dark_from_change(foreign.get()), std::nullopt);
    }
    EXPECT_TRUE(other.freed);
}

} // namespace
} // namespace zelqa::shell
