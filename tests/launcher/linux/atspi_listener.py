#!/usr/bin/python3
# A screen reader's view of the program named on the command line, through
# AT-SPI as Debian's Python bindings give it. Prints one JSON record a line
# on standard output:
#   {"heard": ...}   an element came into a live region (what a screen reader
#                    speaks): its text, the region's politeness and role
#   {"tree": [...]}  answer to "tree" on standard input: every object of the
#                    program's first window in document order, with its role,
#                    name, description, states, value range, actions and box in
#                    the window
#   {"pressed": NAME} answer to "press NAME": that button's action done
#   {"focused": NAME} answer to "focus NAME": the first object of that name focused
#   {"error": TEXT}  a command that could not be carried out
import json
import sys
import warnings

import gi

gi.require_version('Atspi', '2.0')
from gi.repository import Atspi, GLib  # noqa: E402

# The bindings mark get_action_name deprecated and offer only the localized
# name beside it; the untranslated name is the one to compare.
warnings.filterwarnings('ignore', message='.*get_action_name is deprecated')

program = sys.argv[1]
states = ('focusable', 'focused', 'pressed', 'expandable', 'expanded', 'invalid-entry', 'selected', 'enabled')


def say(record):
    print(json.dumps(record, ensure_ascii=False), flush=True)


def text_of(node):
    # An object that has just come may not answer for its text yet: its name then.
    try:
        return node.get_text(0, -1).replace('\ufffc', '')
    except GLib.Error:
        try:
            return node.get_name()
        except GLib.Error:
            return ''


def describe(node):
    # The bindings keep states they read once; a screen reader hears of changes.
    node.clear_cache()
    held = {state.value_nick for state in node.get_state_set().get_states()}
    record = {
        'role': node.get_role_name(),
        'name': node.get_name(),
        'description': node.get_description(),
        'states': [state for state in states if state in held],
    }
    if 'Value' in node.get_interfaces():
        record['range'] = [node.get_minimum_value(), node.get_maximum_value()]
        record['value'] = node.get_current_value()
    if 'Component' in node.get_interfaces():
        box = node.get_extents(Atspi.CoordType.WINDOW)
        record['box'] = [box.x, box.y, box.width, box.height]
    if 'Action' in node.get_interfaces():
        record['actions'] = [node.get_action_name(index) for index in range(node.get_n_actions())]
    return record


def walk(node):
    yield node
    for index in range(node.get_child_count()):
        child = node.get_child_at_index(index)
        if child is not None:
            yield from walk(child)


def window():
    desktop = Atspi.get_desktop(0)
    for index in range(desktop.get_child_count()):
        application = desktop.get_child_at_index(index)
        if application is not None and application.get_name() == program:
            return application.get_child_at_index(0)
    return None


def on_added(event):
    attributes = event.source.get_attributes() or {}
    live = attributes.get('container-live') or attributes.get('live')
    if live in (None, 'off') or not isinstance(event.any_data, Atspi.Accessible):
        return
    # A message replaced within moments may be gone when its text is asked
    # for: nothing is said of it, here as by a screen reader.
    text = text_of(event.any_data)
    if text:
        say({'heard': text, 'live': live, 'region': event.source.get_role_name()})


def command(source, condition):
    line = sys.stdin.readline()
    if line == '':
        Atspi.event_quit()
        return False
    verb, _, argument = line.rstrip('\n').partition(' ')
    try:
        top = window()
        if top is None:
            say({'error': f'no window of {program}'})
        elif verb == 'tree':
            say({'tree': [describe(node) for node in walk(top)]})
        elif verb == 'press':
            found = [node for node in walk(top)
                     if node.get_role_name() in ('push button', 'toggle button') and node.get_name() == argument]
            if not found:
                say({'error': f'no button named {argument}'})
            else:
                found[0].do_action(0)
                say({'pressed': argument})
        elif verb == 'focus':
            found = [node for node in walk(top) if node.get_name() == argument]
            if not found:
                say({'error': f'nothing named {argument}'})
            else:
                found[0].grab_focus()
                say({'focused': argument})
        else:
            say({'error': f'no command {verb}'})
    except GLib.Error as error:
        say({'error': error.message})
    return True


Atspi.init()
# A screen reader reads the tree first; WebKit fills in its part of it on
# that first walk, and only then sends the page's events.
if window() is not None:
    for _ in walk(window()):
        pass
listener = Atspi.EventListener.new(on_added)
listener.register('object:children-changed:add')
GLib.io_add_watch(GLib.IOChannel.unix_new(sys.stdin.fileno()), GLib.IOCondition.IN | GLib.IOCondition.HUP, command)
say({'ready': True})
Atspi.event_main()
