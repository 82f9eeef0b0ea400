export interface JsonSchema {
  type: string;
  description?: string;
  enum?: readonly string[];
  items?: JsonSchema;
  properties?: Record<string, JsonSchema>;
  required?: string[];
}
export interface ToolDefinition {
  name: string;
  description: string;
  input_schema: JsonSchema & { type: 'object'; properties: Record<string, JsonSchema> };
}
export interface FunctionTool {
  type: 'function';
  function: { name: string; description: string; parameters: ToolDefinition['input_schema'] };
}
export const ASSISTANT_TOOLS: readonly ToolDefinition[] = [];
export const READ_ONLY_TOOLS: ReadonlySet<string> = new Set<string>();
export function toolsInFunctionForm(outils: readonly ToolDefinition[] = ASSISTANT_TOOLS): FunctionTool[] {
  return outils.map((o) => ({ type: 'function', function: { name: o.name, description: o.description, parameters: o.input_schema } }));
}
