// The editor test process the agent benchmarks drive: a data folder under `base` holding a project
// folder with a two-second test clip, the process started over it, and its answer lines.
import { spawn, spawnSync } from 'node:child_process';
import { mkdtempSync, mkdirSync, rmSync } from 'node:fs';
import { join } from 'node:path';
import { createInterface } from 'node:readline';

export function startEditor(editorPath, base, prefix) {
  const dataHome = mkdtempSync(join(base, prefix));
  const folder = join(dataHome, 'project');
  mkdirSync(folder);
  const media = join(folder, 'clip.mp4');
  spawnSync('ffmpeg', ['-v', 'error', '-f', 'lavfi', '-i', 'testsrc=duration=2:size=160x120:rate=30', '-pix_fmt',
    'yuv420p', '-y', media]);
  const env = { ...process.env, XDG_DATA_HOME: dataHome, QT_QPA_PLATFORM: 'offscreen' };
  const editor = spawn(editorPath, [], { env, stdio: ['pipe', 'pipe', 'ignore'] });
  const lines = createInterface({ input: editor.stdout });
  const next = (prefix) => new Promise((resolve) => {
    const on = (line) => { if (line.startsWith(prefix)) { lines.off('line', on); resolve(line); } };
    lines.on('line', on);
  });
  const command = (text, prefix) => { const answer = next(prefix); editor.stdin.write(text + '\n'); return answer; };
  const quit = async () => {
    editor.stdin.end('quit\n');
    await new Promise((resolve) => { if (editor.exitCode !== null) resolve(); else editor.on('exit', resolve); });
    rmSync(dataHome, { recursive: true, force: true });
  };
  return { folder, media, env, next, command, quit };
}
