/* Moves, clicks and scrolls the pointer of a wlroots desktop (sway) as a
 * mouse would, for the end-to-end tests: a client of the virtual pointer
 * protocol, which Debian has no tool for (wtype does only the keyboard).
 *
 *   websaver_test_virtual_pointer ACTION...
 *     move-to X Y W H        to (X, Y) of a W x H area: the box around the
 *                            desktop's outputs, (0, 0) its top left corner
 *     move-by DX DY
 *     press|release|click left|right|middle
 *     wheel STEPS            down for positive steps
 *     wait MS
 *
 * One pointer device serves all the actions of a run. Exits 0 when the
 * compositor has taken them all, 2 on a bad action, 1 without a desktop
 * that offers the protocol. */
#include <linux/input-event-codes.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <wayland-client.h>

#include "wlr-virtual-pointer-unstable-v1-client-protocol.h"

static struct wl_seat *seat;
static struct zwlr_virtual_pointer_manager_v1 *manager;

static void global_added(void *data, struct wl_registry *registry, uint32_t name, const char *interface,
                         uint32_t version)
{
    (void)data;
    (void)version;
    if (strcmp(interface, wl_seat_interface.name) == 0 && !seat)
        seat = wl_registry_bind(registry, name, &wl_seat_interface, 1);
    else if (strcmp(interface, zwlr_virtual_pointer_manager_v1_interface.name) == 0)
        manager = wl_registry_bind(registry, name, &zwlr_virtual_pointer_manager_v1_interface, 1);
}

static void global_removed(void *data, struct wl_registry *registry, uint32_t name)
{
    (void)data;
    (void)registry;
    (void)name;
}

static const struct wl_registry_listener registry_listener = {global_added, global_removed};

static uint32_t now_ms(void)
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (uint32_t)(now.tv_sec * 1000 + now.tv_nsec / 1000000);
}

static void sleep_ms(long ms)
{
    struct timespec span = {ms / 1000, (ms % 1000) * 1000000};
    nanosleep(&span, NULL);
}

static int button_code(const char *name)
{
    if (strcmp(name, "left") == 0)
        return BTN_LEFT;
    if (strcmp(name, "right") == 0)
        return BTN_RIGHT;
    if (strcmp(name, "middle") == 0)
        return BTN_MIDDLE;
    return -1;
}

static int usage(const char *why)
{
    fprintf(stderr, "virtual pointer: %s\n", why);
    return 2;
}

int main(int argc, char **argv)
{
    struct wl_display *display = wl_display_connect(NULL);
    if (!display) {
        fprintf(stderr, "virtual pointer: no Wayland display\n");
        return 1;
    }
    struct wl_registry *registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &registry_listener, NULL);
    wl_display_roundtrip(display);
    if (!manager) {
        fprintf(stderr, "virtual pointer: the compositor offers no virtual pointers\n");
        return 1;
    }
    struct zwlr_virtual_pointer_v1 *pointer = zwlr_virtual_pointer_manager_v1_create_virtual_pointer(manager, seat);
    wl_display_roundtrip(display);

    int status = 0;
    for (int i = 1; i < argc && status == 0; ++i) {
        const char *action = argv[i];
        int left = argc - i - 1;
        if (strcmp(action, "move-to") == 0 && left >= 4) {
            zwlr_virtual_pointer_v1_motion_absolute(pointer, now_ms(), (uint32_t)atoi(argv[i + 1]),
                                                    (uint32_t)atoi(argv[i + 2]), (uint32_t)atoi(argv[i + 3]),
                                                    (uint32_t)atoi(argv[i + 4]));
            i += 4;
        } else if (strcmp(action, "move-by") == 0 && left >= 2) {
            zwlr_virtual_pointer_v1_motion(pointer, now_ms(), wl_fixed_from_int(atoi(argv[i + 1])),
                                           wl_fixed_from_int(atoi(argv[i + 2])));
            i += 2;
        } else if ((strcmp(action, "press") == 0 || strcmp(action, "release") == 0 || strcmp(action, "click") == 0)
                   && left >= 1) {
            int button = button_code(argv[i + 1]);
            if (button < 0) {
                status = usage("no such button");
                break;
            }
            if (strcmp(action, "release") != 0) {
                zwlr_virtual_pointer_v1_button(pointer, now_ms(), (uint32_t)button, WL_POINTER_BUTTON_STATE_PRESSED);
                zwlr_virtual_pointer_v1_frame(pointer);
            }
            if (strcmp(action, "press") != 0) {
                zwlr_virtual_pointer_v1_button(pointer, now_ms(), (uint32_t)button, WL_POINTER_BUTTON_STATE_RELEASED);
            }
            i += 1;
        } else if (strcmp(action, "wheel") == 0 && left >= 1) {
            int steps = atoi(argv[i + 1]);
            zwlr_virtual_pointer_v1_axis_source(pointer, WL_POINTER_AXIS_SOURCE_WHEEL);
            zwlr_virtual_pointer_v1_axis_discrete(pointer, now_ms(), WL_POINTER_AXIS_VERTICAL_SCROLL,
                                                  wl_fixed_from_int(15 * steps), steps);
            i += 1;
        } else if (strcmp(action, "wait") == 0 && left >= 1) {
            sleep_ms(atol(argv[i + 1]));
            i += 1;
            continue;
        } else {
            status = usage("unknown or incomplete action");
            break;
        }
        zwlr_virtual_pointer_v1_frame(pointer);
        /* Each action reaches the compositor before the next one is sent. */
        wl_display_roundtrip(display);
    }

    zwlr_virtual_pointer_v1_destroy(pointer);
    wl_display_roundtrip(display);
    wl_display_disconnect(display);
    return status;
}
