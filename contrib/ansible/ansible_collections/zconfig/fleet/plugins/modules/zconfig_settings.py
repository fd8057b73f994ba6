#!/usr/bin/python
# -*- coding: utf-8 -*-
# Writes settings to one serial-to-Ethernet module with zconfig-cli apply.

from __future__ import absolute_import, division, print_function

__metaclass__ = type

DOCUMENTATION = r"""
module: zconfig_settings
short_description: Write settings to a Z2 or Z3 module on the host's LAN
description:
  - Runs C(zconfig-cli apply MAC PROFILE --json) on the host, which finds the
    module by a broadcast search on its LAN, reads it, and writes only when a
    value differs.
options:
  mac:
    description: The module's MAC address.
    type: str
    required: true
  settings:
    description: Keys as C(zconfig-cli read) prints them, with their values; all of them are written.
    type: dict
  profile:
    description: A profile saved by C(zconfig-cli read MAC --json); identity keys are left out unless I(only) names them.
    type: path
  only:
    description: Write only these keys of the profile.
    type: list
    elements: str
  except_keys:
    description: Leave these keys of the profile out.
    type: list
    elements: str
  user:
    description: The module's user name.
    type: str
    default: admin
  password:
    description: The module's password.
    type: str
    default: lumen
  cli:
    description: The path of zconfig-cli.
    type: str
    default: zconfig-cli
  wait:
    description: Milliseconds to wait for answers.
    type: int
notes:
  - Check mode reads the module and reports what would change; it writes nothing.
"""

EXAMPLES = r"""
- name: Same serial line everywhere, a name of its own
  zconfig.fleet.zconfig_settings:
    mac: "02:5A:43:00:00:01"
    settings:
      BaudRate: 9600
      ModName: Press-4
"""

RETURN = r"""
keys:
  description: The keys whose values differed and were (or in check mode would be) written.
  type: list
  elements: str
  returned: always
status:
  description: written, unchanged or would change.
  type: str
  returned: success
"""

import json
import os
import tempfile

from ansible.module_utils.basic import AnsibleModule

PROFILE_FORMAT = "zconfig-profile"
PROFILE_VERSION = 1


def main():
    module = AnsibleModule(
        argument_spec=dict(
            mac=dict(type="str", required=True),
            settings=dict(type="dict"),
            profile=dict(type="path"),
            only=dict(type="list", elements="str"),
            except_keys=dict(type="list", elements="str"),
            user=dict(type="str", default="admin"),
            password=dict(type="str", default="lumen", no_log=True),
            cli=dict(type="str", default="zconfig-cli"),
            wait=dict(type="int"),
        ),
        mutually_exclusive=[("settings", "profile"), ("settings", "only"), ("settings", "except_keys")],
        required_one_of=[("settings", "profile")],
        supports_check_mode=True,
    )
    p = module.params
    cli = p["cli"] if os.sep in p["cli"] else module.get_bin_path(p["cli"], required=True)

    temporary = None
    profile = p["profile"]
    only = p["only"] or []
    if p["settings"] is not None:
        # Named settings are the caller's own choice, identity keys included.
        fd, temporary = tempfile.mkstemp(prefix="zconfig-", suffix=".json")
        with os.fdopen(fd, "w") as f:
            json.dump({"format": PROFILE_FORMAT, "formatVersion": PROFILE_VERSION, "settings": p["settings"]}, f)
        profile = temporary
        only = list(p["settings"].keys())

    # The password travels in the environment, never on the command line other users can read.
    args = [cli, "apply", p["mac"], profile, "--json", "--user", p["user"]]
    if only:
        args += ["--only", ",".join(only)]
    if p["except_keys"]:
        args += ["--except", ",".join(p["except_keys"])]
    if p["wait"] is not None:
        args += ["--wait", str(p["wait"])]
    if module.check_mode:
        args.append("--dry-run")
    try:
        rc, out, err = module.run_command(args, environ_update={"ZCONFIG_PASSWORD": p["password"]})
    finally:
        if temporary:
            os.unlink(temporary)

    result = None
    for line in reversed(out.splitlines()):
        try:
            result = json.loads(line)
            break
        except ValueError:
            continue
    if rc != 0 or result is None:
        message = (result or {}).get("message") or err.strip() or "zconfig-cli exited with %d" % rc
        module.fail_json(msg=message, rc=rc, stderr=err)
    module.exit_json(changed=bool(result.get("changed")), keys=result.get("keys", []),
                     status=result.get("status"), mac=result.get("mac"))


if __name__ == "__main__":
    main()
