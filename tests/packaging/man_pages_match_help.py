#!/usr/bin/env python3
"""The manual pages name the same commands and options as the programs' --help.

Usage: man_pages_match_help.py CLI WINDOW MAN_DIR

tavimora-cli --help lists each command on lines indented by four spaces ("    check
[URL...] [--workers N]"); the options on those lines are the command's. A page of
tavimora-cli has a "## name" section per command, and each option of that command starts
a line of its own in it ("*--workers* _N_"). --json and --help, which every command
takes, and --version are described once, outside the command sections. tavimora(1)
describes the options of tavimora --help's usage line the same way. Every option a page
describes must also be one the program accepts.
"""
import os
import re
import subprocess
import sys
import tempfile

OPTION = re.compile(r"--[a-z][a-z0-9-]*")
EVERY_COMMAND = {"--json", "--help"}


def run(*args):
    env = dict(os.environ, LC_ALL="C.UTF-8")
    with tempfile.TemporaryDirectory() as home:
        env["TAVIMORA_HOME"] = home
        return subprocess.run(args, capture_output=True, text=True, env=env, timeout=60)


def help_of_cli(cli):
    """{command: options} and the global options, from tavimora-cli --help."""
    text = run(cli, "--help").stdout
    commands = {}
    global_options = set()
    for line in text.splitlines():
        if line.startswith("Usage:") or line.startswith("       tavimora-cli"):
            global_options |= set(OPTION.findall(line))
            continue
        m = re.match(r"    ([a-z][a-z0-9-]*)\b(.*)", line)
        if m:
            commands.setdefault(m.group(1), set()).update(OPTION.findall(m.group(2)))
    for options in commands.values():
        options -= EVERY_COMMAND
    return commands, global_options


def page_of_cli(path):
    """{command: options described}, and the options described outside the commands."""
    commands = {}
    outside = set()
    current = None
    for line in open(path, encoding="utf-8"):
        if line.startswith("; "):
            continue
        heading = re.match(r"(#+) (.*)", line)
        if heading:
            current = None
            if heading.group(1) == "##":
                current = commands.setdefault(heading.group(2).strip(), set())
            continue
        described = re.match(r"\t*\*(--[a-z][a-z0-9-]*)\*", line)
        if described:
            (outside if current is None else current).add(described.group(1))
    return commands, outside


def main():
    cli, window, man_dir = sys.argv[1:4]
    failures = []
    commands, global_options = help_of_cli(cli)
    if not commands or not global_options:
        sys.exit("tavimora-cli --help lists no commands: its form changed, and this test with it")

    window_usage = run(window, "--help").stdout.splitlines()[0]
    window_options = set(OPTION.findall(window_usage))

    for language in ("", "ja/"):
        page = os.path.join(man_dir, language + "tavimora-cli.1.scd")
        described, outside = page_of_cli(page)
        for name in sorted(set(commands) | set(described)):
            if name not in described:
                failures.append(f"{page}: no section for the command {name}")
            elif name not in commands:
                failures.append(f"{page}: a section for {name}, which tavimora-cli --help does not list")
            elif described[name] != commands[name]:
                failures.append(
                    f"{page}: {name} describes {sorted(described[name])}, --help names {sorted(commands[name])}")
        if outside != global_options | EVERY_COMMAND:
            failures.append(f"{page}: describes {sorted(outside)} outside the commands, "
                            f"--help names {sorted(global_options | EVERY_COMMAND)}")

        page = os.path.join(man_dir, language + "tavimora.1.scd")
        described, outside = page_of_cli(page)
        if described or outside != window_options:
            failures.append(f"{page}: describes {sorted(outside)}, tavimora --help names {sorted(window_options)}")

    # Each option --help names is one the command's parser knows: "--name=x --help" shows
    # the help for an option that takes a value, and says "takes no value" for a flag.
    for name, options in sorted(commands.items()):
        for option in sorted(options):
            result = run(cli, name, option + "=x", "--help")
            if "unknown option" in result.stderr:
                failures.append(f"tavimora-cli {name} does not accept {option}, which --help names")

    for failure in failures:
        print(failure)
    if failures:
        print("To bring the pages in step: each command is a \"## name\" section of man/tavimora-cli.1.scd\n"
              "and man/ja/tavimora-cli.1.scd, and each of its options starts a line of its own there as\n"
              "\"*--option* _VALUE_\" (a flag without the value), followed by a tab-indented text.")
    print(f"{len(commands)} commands compared in English and Japanese" if not failures else "")
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
