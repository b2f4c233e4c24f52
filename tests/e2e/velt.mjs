// Starts one velt-files process with a fresh home on a free loopback port and reads its address line.

import { spawn } from "node:child_process";
import { randomBytes } from "node:crypto";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";

// The token every program started here hands its emulated clouds' fault switch, and the header that
// carries it (see emulatorControl).
export const emulatorControlToken = randomBytes(16).toString("hex");

// The options of a request to the emulated clouds' fault switch that sets `data`. Each goes on a
// connection of its own: one kept from an earlier request may be closed by the emulator, after its
// idle time, just as the request goes out on it, which a loaded machine makes likely.
export function emulatorControl(data) {
  return { data, headers: { "X-Velt-Control-Token": emulatorControlToken, Connection: "close" } };
}

// `prepareHome(home)`, when given, fills the fresh home before the program starts.
export async function startVelt(binary, args, prepareHome) {
  const home = mkdtempSync(path.join(tmpdir(), "velt-e2e-home-"));
  if (prepareHome) prepareHome(home);
  // The check of the system's destroying calls (VELT_REMOVAL_CHECK_LIBRARY, the library's path) is loaded
  // into the program alone: with VELT_REMOVAL_CHECK=1 it aborts it at a call that destroys a person's
  // item outside the removal gate.
  const check = process.env.VELT_REMOVAL_CHECK_LIBRARY;
  const preload = check ? { LD_PRELOAD: [process.env.LD_PRELOAD, check].filter(Boolean).join(":") } : {};
  const child = spawn(binary, ["--home", home, "--port", "0", "--no-browser", ...args], {
    stdio: ["ignore", "pipe", "pipe"], env: { ...process.env, ...preload, VELT_EMULATOR_CONTROL_TOKEN: emulatorControlToken } });
  let stderr = "";
  let stdout = "";
  child.stderr.on("data", (d) => { stderr += d; });
  child.stdout.on("data", (d) => { stdout += d; });
  // After the exit and the last of its output.
  const closed = new Promise((resolve) => child.on("close", resolve));
  const url = await new Promise((resolve, reject) => {
    let out = "";
    const timer = setTimeout(() => reject(new Error("velt-files printed no address in 30 s\n" + stderr)), 30000);
    child.stdout.on("data", (d) => {
      out += d;
      const match = out.match(/http:\/\/127\.0\.0\.1:(\d+)\/\?token=([0-9a-f]+)/);
      if (match) {
        clearTimeout(timer);
        resolve(match[0]);
      }
    });
    child.on("exit", (code) => reject(new Error(`velt-files exited with ${code}\n${stderr}`)));
  });
  const { origin, searchParams } = new URL(url);
  return {
    url,
    home,
    origin,
    port: Number(new URL(url).port),
    token: searchParams.get("token"),
    // What the program wrote to the terminal so far.
    terminal: () => stdout + stderr,
    // The exit code or signal once velt-files has ended by itself; null while it runs.
    exited: () => child.exitCode ?? child.signalCode,
    // What a sanitizer, the removal check or (with VELT_WIRE_CHECK=1) the emulated clouds (a destroying
    // request without a version condition, told as the program ends) reported so far, or "".
    sanitizerReport: () =>
      (/Sanitizer|runtime error:|removal check:/.test(stderr) ||
       (process.env.VELT_WIRE_CHECK === "1" && /emulated clouds: a destroying request/.test(stderr)) ? stderr.slice(-4000) : ""),
    // Quits velt-files; throws when it did not end cleanly or a sanitizer reported a fault.
    async stop() {
      if (child.exitCode === null && child.signalCode === null) child.kill("SIGTERM");
      await closed;
      rmSync(home, { recursive: true, force: true });
      if (child.exitCode !== 0 || this.sanitizerReport()) {
        throw new Error(`velt-files ended with ${child.exitCode ?? child.signalCode}\n${stderr}`);
      }
    },
  };
}
