export interface ToolCallInput {
  id?: string;
  name: string;
  input?: unknown;
}
export async function executeTool(name: string, _input: unknown): Promise<string> {
  return JSON.stringify({ error: `Tool '${name}' inconnu.` });
}
export async function runToolCall(call: ToolCallInput): Promise<string> {
  try {
    return await executeTool(call.name, call.input ?? {});
  } catch (e) {
    return JSON.stringify({ error: String(e instanceof Error ? e.message : e).replace(/^Error:\s*/, '') });
  }
}
